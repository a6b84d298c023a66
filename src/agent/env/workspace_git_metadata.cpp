#include "agent/env/workspace_git_metadata.hpp"

#include <sys/stat.h>

namespace brivel::agent {

WorkspaceGitMetadata WorkspaceGitMetadata::of(const std::string& workspace) {
  const auto git = workspace + "/.git";
  struct stat status {};
  if (::stat(git.c_str(), &status) != 0) return {};
  if (S_ISDIR(status.st_mode)) return {git, {git + "/hooks", git + "/config"}};
  // A linked worktree's pointer to its repository: pointed elsewhere, the user's next git
  // command would take hooks and config from wherever the command chose.
  if (S_ISREG(status.st_mode)) return {std::nullopt, {git}};
  return {};
}

}  // namespace brivel::agent
