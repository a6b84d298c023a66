#pragma once

#include <chrono>
#include <string>
#include <string_view>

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

/// The git that lookUpGitRoot runs, by absolute path so that no other program of that name is
/// picked up instead, and how long it may take: a git that hangs on a lock or a slow network
/// file system must not hold up every turn.
inline constexpr std::string_view kGitProgram = "/usr/bin/git";
inline constexpr std::chrono::milliseconds kGitRootLookupTimeout{3000};

/// Runs "/usr/bin/git rev-parse --show-toplevel" in `cwd` under a time limit of a few seconds.
/// Where git could find no repository (no ".git" or "HEAD" anywhere on the way up, no GIT_DIR
/// or GIT_WORK_TREE) the answer git would give, `cwd` settled, comes without running it; where
/// no folder stands at `cwd` (nothing there, or a relative path while the process's current
/// folder has been removed) git does not run either, and `cwd` comes back unsettled.
/// Never throws; blocks the calling thread while git runs.
[[nodiscard]] GitRootLookup lookUpGitRoot(const std::string& cwd);
/// The same with `gitProgram` (an executable's path) in place of git, stopped after `timeout`.
[[nodiscard]] GitRootLookup lookUpGitRootWith(const std::string& cwd, const std::string& gitProgram,
                                              std::chrono::milliseconds timeout);

}  // namespace brivel::agent
