/*
 * Finds the folders a confined command can be shown as a fixed snapshot, and lists what such a
 * snapshot holds. foldersElsewhere() and missingBeyondViews() both start from missingByFolder(),
 * so they agree on which hidden paths are missing and where. The second needs what the first
 * returned: it gives the paths whose folder got no view. of() takes one folder and sorts its
 * entries by kind. Nothing is mounted or remembered here, so each call reads the file system as it
 * stands then.
 */
#include "agent/env/linux/folder_view.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "agent/env/linux/location_standing.hpp"
#include "agent/env/linux/path_within.hpp"

namespace brivel::agent {
namespace {

// Whether `path` is one of `folders` or lies beneath one; all without a trailing "/".
bool liesWithinAny(const std::string& path, const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&path](const std::string& folder) { return liesWithin(path, folder); });
}

// The folders where one of `hiddenPaths` is missing, links followed, each with those missing
// there: not one the confinement gives commands a copy of their own of (`/dev`, `/proc`, `/run`,
// `/tmp`, `/var/tmp`), nor one inside `ownFolders` or `maskedFolders`.
std::map<std::string, std::vector<std::string>> missingByFolder(
    const std::vector<std::string>& hiddenPaths, const std::vector<std::string>& ownFolders,
    const std::vector<std::string>& maskedFolders) {
  static const std::vector<std::string> kConfinementsOwn = {"/dev", "/proc", "/run", "/tmp",
                                                            "/var/tmp"};
  std::map<std::string, std::vector<std::string>> folders;
  for (const auto& hidden : hiddenPaths) {
    const auto standing = LocationStanding::of(hidden);
    if (standing.realPath || standing.foldersOnTheWay.empty()) continue;
    // The walk stopped in the last folder recorded; earlier ones only held links followed on the
    // way. With `/home/u/.tool/key` hidden and `.tool` missing, this is `/home/u`, since
    // `/home/u/.tool` does not exist to be viewed.
    const auto& folder = standing.foldersOnTheWay.back();
    if (liesWithinAny(folder, ownFolders) || liesWithinAny(folder, kConfinementsOwn) ||
        liesWithinAny(folder, maskedFolders)) {
      continue;
    }
    auto& missing = folders[folder];
    // The same hidden path may be given twice; the map already keeps the folders unique and
    // sorted.
    if (std::find(missing.begin(), missing.end(), hidden) == missing.end()) {
      missing.push_back(hidden);
    }
  }
  return folders;
}

}  // namespace

FolderView FolderView::of(const std::string& folder,
                          const std::function<bool(const std::string&)>& isTaken) {
  FolderView view{folder, {}, {}, {}, {}};
  std::error_code error;
  for (std::filesystem::directory_iterator items(folder, error), end; !error && items != end;
       items.increment(error)) {
    auto path = items->path().string();
    if (isTaken(path)) continue;
    std::error_code entryError;
    // The link itself is looked at, so a link to a folder lands in `links` and not in
    // `folderEntries`.
    const auto type = items->symlink_status(entryError).type();
    if (entryError) continue;
    switch (type) {
      case std::filesystem::file_type::directory:
        view.folderEntries.push_back(std::move(path));
        break;
      case std::filesystem::file_type::regular:
        view.fileEntries.push_back(std::move(path));
        break;
      case std::filesystem::file_type::symlink: {
        auto target = std::filesystem::read_symlink(path, entryError);
        // The target is kept as the link spells it, so a relative one stays relative.
        if (!entryError) view.links.push_back({std::move(path), target.string()});
        break;
      }
      default:
        view.otherEntries.push_back(std::move(path));
        break;
    }
  }
  return view;
}

bool FolderView::holdsAtMost(const std::string& folder, std::size_t count) {
  std::size_t seen = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator items(folder, error), end; !error && items != end;
       items.increment(error)) {
    // Stops at the first entry too many: with a count of 1000 the 1001st ends the listing, however
    // many follow.
    if (++seen > count) return false;
  }
  // A folder that cannot be opened skips the loop and gives false here, unlike an empty one, which
  // gives true.
  return !error;
}

std::vector<std::string> FolderView::foldersElsewhere(
    const std::vector<std::string>& hiddenPaths, const std::vector<std::string>& ownFolders,
    const std::vector<std::string>& maskedFolders) {
  std::vector<std::string> viewable;
  for (const auto& [folder, missing] : missingByFolder(hiddenPaths, ownFolders, maskedFolders)) {
    // The root is ruled out first, so it is never listed just to be counted.
    if (folder != "/" && holdsAtMost(folder, kMaxEntries)) viewable.push_back(folder);
  }
  return viewable;
}

std::vector<std::string> FolderView::missingBeyondViews(
    const std::vector<std::string>& hiddenPaths, const std::vector<std::string>& ownFolders,
    const std::vector<std::string>& maskedFolders, const std::vector<std::string>& views) {
  std::vector<std::string> beyond;
  for (const auto& [folder, missing] : missingByFolder(hiddenPaths, ownFolders, maskedFolders)) {
    // Comparing with `views`, rather than counting entries again, keeps the two answers consistent
    // even if a folder grew or shrank in between.
    if (std::find(views.begin(), views.end(), folder) == views.end()) {
      beyond.insert(beyond.end(), missing.begin(), missing.end());
    }
  }
  return beyond;
}

}  // namespace brivel::agent
