#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brivel::agent {

/// What a Landlock-confined command's own mount namespace lays over the host's folders before
/// Landlock applies (which refuses every mount after). Landlock grants listing a folder for
/// everything beneath it, so it alone would let a command list the secret locations and the
/// host's shared folders; covered here, they list empty:
/// - each secret folder and each of the host's shared folders (`/tmp`, `/var/tmp`, `/dev/shm`,
///   `/run`) gets an empty read-only tmpfs, each secret file /dev/null;
/// - the reachable folders (the workspace, the scratch folder) that lie beneath a covered
///   folder (the scratch folder lies in the app's private folder, a secret one, often in
///   `/tmp`) are bound back at their own paths, with what is mounted beneath them.
///
/// Built in the parent, which may allocate and look at the disk; the child applies it with
/// apply(). Only what exists when it is built is covered.
class CommandMountView {
 public:
  /// The most reachable folders bound back: the workspace and the scratch folder.
  static constexpr std::size_t kMaxBoundBack = 2;

  /// `hiddenPaths`: the secret locations; `sharedFolders`: the host's folders to empty;
  /// `reachableFolders`: canonical paths that stay where they are (at most kMaxBoundBack of
  /// them lie beneath a shared folder; more throws std::invalid_argument).
  CommandMountView(const std::vector<std::string>& hiddenPaths,
                   const std::vector<std::string>& sharedFolders,
                   const std::vector<std::string>& reachableFolders);

  /// In the child, in a mount namespace of its own whose mounts no longer reach the host's
  /// (see mountOwnProc). Async-signal-safe: only system calls, writing nothing but locals.
  /// Gives 0, or the errno of the step that failed.
  [[nodiscard]] int apply() const noexcept;

 private:
  // A folder laid over with an empty tmpfs; a secret one lists nothing even to the command
  // that made it, were its mode changed.
  struct Cover {
    std::string path;
    const char* options = nullptr;
  };
  // A reachable folder beneath a covered one, and the folders to make in the cover on the way
  // to it, outermost first (itself last).
  struct BoundBack {
    std::string path;
    std::vector<std::string> foldersToMake;
  };

  std::vector<Cover> covers_;
  std::vector<std::string> maskedFiles_;
  std::vector<BoundBack> boundBack_;
};

}  // namespace brivel::agent
