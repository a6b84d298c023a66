#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "agent/env/linux/sandbox_mount_plan.hpp"

namespace brivel::agent {

/// A folder shown to commands as it stood when their confinement was set up, and nothing made
/// there later: a folder where a secret location is missing, which another program (a
/// command-line tool's first login) may make while a command runs. Both mechanisms build it
/// from here: bubblewrap's sandbox and a Landlock-confined command's own mount namespace lay an
/// empty tmpfs over the folder, bind its entries back over themselves and make its links anew.
/// A plain value; any thread.
struct FolderView {
  /// Entries of one folder a view shows at most: bubblewrap reads the whole mount table again
  /// for every bind, so a sandbox's start grows with the square of its mounts (about half a
  /// second for a folder of 500 entries, nearly two for 1000), and a Landlock-confined command
  /// binds them for each command.
  static constexpr std::size_t kMaxEntries = 1000;

  std::string folder;
  /// Its entries, links not followed, as they stood: folders, regular files and the rest
  /// (sockets, pipes, devices), each by its path.
  std::vector<std::string> folderEntries;
  std::vector<std::string> fileEntries;
  std::vector<std::string> otherEntries;
  std::vector<SandboxMountPlan::Link> links;

  /// The entries of `folder`, but those `isTaken` says a mount stands at already; an entry
  /// that cannot be looked at (a foreign mount, say) is left out.
  [[nodiscard]] static FolderView of(const std::string& folder,
                                     const std::function<bool(const std::string&)>& isTaken);

  /// Whether `folder` holds at most `count` entries (and can be listed).
  [[nodiscard]] static bool holdsAtMost(const std::string& folder, std::size_t count);

  /// The folders where one of `hiddenPaths` is missing, links followed, that can be shown as
  /// a view outside the folders commands write (`ownFolders`, canonical): not the root, not
  /// one the confinement gives commands a copy of their own of (`/dev`, `/proc`, `/run`,
  /// `/tmp`, `/var/tmp`), none inside `maskedFolders` (a view there would lay the host's
  /// folder over the mask), and none with more than kMaxEntries entries. Each once, in order.
  [[nodiscard]] static std::vector<std::string> foldersElsewhere(
      const std::vector<std::string>& hiddenPaths, const std::vector<std::string>& ownFolders,
      const std::vector<std::string>& maskedFolders);

  /// Those of `hiddenPaths` that are missing where foldersElsewhere() gave no view (`views`,
  /// what it gave) although the folder could show one made there while a command runs: the
  /// root, or a folder of more than kMaxEntries entries, outside `ownFolders` and
  /// `maskedFolders`. Each once, in order.
  [[nodiscard]] static std::vector<std::string> missingBeyondViews(
      const std::vector<std::string>& hiddenPaths, const std::vector<std::string>& ownFolders,
      const std::vector<std::string>& maskedFolders, const std::vector<std::string>& views);
};

}  // namespace brivel::agent
