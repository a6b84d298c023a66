#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brivel::agent {

/// The parts of a workspace's own git repository through which a confined command could run
/// code later, in the user's unconfined git commands: the hooks folder and the config (which
/// names programs, core.fsmonitor and core.hooksPath among them), or, in a linked worktree,
/// the `.git` file that says where the repository is. The sandbox keeps them read-only, so
/// commits and the other writes of git still work. A plain value, found afresh each time (a
/// stat or two); any thread.
struct WorkspaceGitMetadata {
  /// "<workspace>/.git" when it is a folder.
  std::optional<std::string> gitDirectory;
  /// What stays read-only: the hooks folder and the config of `gitDirectory` (whether or not
  /// they exist yet), or the `.git` file. Empty without a repository of the workspace's own.
  std::vector<std::string> readOnlyPaths;

  /// What `workspace` (absolute) holds at its top; nothing when it holds no `.git`.
  [[nodiscard]] static WorkspaceGitMetadata of(const std::string& workspace);

  bool operator==(const WorkspaceGitMetadata&) const = default;
};

}  // namespace brivel::agent
