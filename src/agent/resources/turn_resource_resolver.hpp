#pragma once

#include <filesystem>
#include <string>

#include "agent/resources/agent_harness_resources.hpp"
#include "agent/resources/git_root_cache.hpp"

namespace brivel::agent {

/// Resolves the skills and prompt templates of one workspace for a turn: the skills'
/// diagnostics first, then the templates'; no context files. The files are looked at afresh on
/// every call, so a skill or template edited, added or removed on disk is seen by the next
/// turn; only the work tree's top is remembered between calls (see GitRootCache). Owned by the
/// resources provider that serves the workspace; any thread may call it.
class TurnResourceResolver {
 public:
  TurnResourceResolver(std::string cwd, std::filesystem::path agentDir);

  [[nodiscard]] AgentHarnessResources resolve();

 private:
  std::string cwd_;
  std::filesystem::path agentDir_;
  GitRootCache gitRoots_;
};

}  // namespace brivel::agent
