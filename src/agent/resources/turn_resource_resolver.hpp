#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/resources/agent_harness_resources.hpp"
#include "agent/resources/git_root_cache.hpp"
#include "agent/resources/resource_tree_stamp.hpp"

namespace brivel::agent {

/// Resolves the skills and prompt templates of one workspace for a turn: the skills'
/// diagnostics first, then the templates'; no context files. The last answer is kept with a
/// stamp of every skills and prompts folder the loaders may look in (see ResourceTreeStamp)
/// and the work tree's top (see GitRootCache); the files are read again only when that has
/// changed, so a skill or template edited, added or removed on disk is seen by the next turn.
/// Owned by the resources provider that serves the workspace; any thread may call it.
class TurnResourceResolver {
 public:
  TurnResourceResolver(std::string cwd, std::filesystem::path agentDir);

  [[nodiscard]] AgentHarnessResources resolve();

 private:
  struct Remembered {
    std::string gitRoot;
    ResourceTreeStamp stamp;
    AgentHarnessResources resources;
  };

  [[nodiscard]] std::vector<std::string> foldersLookedIn() const;
  [[nodiscard]] AgentHarnessResources load(const std::string& gitRoot) const;

  std::string cwd_;
  std::filesystem::path agentDir_;
  GitRootCache gitRoots_;
  std::mutex mutex_;
  std::optional<Remembered> remembered_;
};

}  // namespace brivel::agent
