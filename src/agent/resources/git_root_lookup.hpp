#pragma once

#include <string>

namespace brivel::agent {

/// What one run of git said about the work tree holding a working directory.
struct GitRootLookup {
  /// The top level of the work tree, or the working directory unchanged when git found none,
  /// failed, or could not be asked.
  std::string root;
  /// True when git gave its answer; false when it could not be started, was not found or did
  /// not answer in time, so that asking again later may give another answer.
  bool isSettled = false;
};

/// Runs "/usr/bin/git rev-parse --show-toplevel" in `cwd` under a time limit of a few seconds.
/// Never throws; blocks the calling thread while git runs.
[[nodiscard]] GitRootLookup lookUpGitRoot(const std::string& cwd);

}  // namespace brivel::agent
