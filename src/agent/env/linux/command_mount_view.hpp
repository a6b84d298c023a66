#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "agent/env/linux/sandbox_mount_plan.hpp"

namespace brivel::agent {

/// What a Landlock-confined command's own mount namespace lays over the host's folders before
/// Landlock applies (which refuses every mount after). Landlock grants listing a folder for
/// everything beneath it, so it alone would let a command list the secret locations and the
/// host's shared folders; covered here, they list empty:
/// - each secret folder and each of the host's shared folders (`/tmp`, `/var/tmp`, `/dev/shm`,
///   `/run`) gets an empty read-only tmpfs, each secret file /dev/null;
/// - the reachable folders (the workspace, the scratch folder) that lie beneath a covered
///   folder (the scratch folder lies in the app's private folder, a secret one, often in
///   `/tmp`) are bound back at their own paths, with what is mounted beneath them;
/// - each folder where a secret location is missing is shown as it stood when the view was
///   built (see FolderView, which bubblewrap's sandbox shows the same): a location another
///   program makes there while the command runs does not even show.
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

  // An entry of a view, bound from the folder's copy at the stage to its own path.
  struct Bind {
    std::string source;
    std::string target;
  };
  // A folder shown as it stood: a copy of it with what is mounted beneath it is put at
  // `stage`, an unused name in the tmpfs laid over it, its entries bound from there, and the
  // copy taken away again.
  struct View {
    std::string folder;
    std::string stage;
    std::vector<Bind> folderEntries;
    std::vector<Bind> otherEntries;
    std::vector<SandboxMountPlan::Link> links;
  };

  [[nodiscard]] static int applyView(const View& view) noexcept;

  std::vector<Cover> covers_;
  std::vector<std::string> maskedFiles_;
  std::vector<BoundBack> boundBack_;
  // Inner ones first, so that the copy of an outer one brings them along.
  std::vector<View> views_;
};

}  // namespace brivel::agent
