#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brivel::agent {

/// How a location stands on disk, links followed: its real path where it exists, the real
/// folders that hold a link or a missing name on the way to it, and, where it is missing, the
/// real path of the first name on the way that is. A command could make the location in such a
/// folder, or put a folder of its own in the link's place, unless nothing can be made, removed
/// or renamed there. A plain value; any thread.
struct LocationStanding {
  std::optional<std::string> realPath;
  std::vector<std::string> foldersOnTheWay;
  std::optional<std::string> firstMissing;

  /// Looks at `path` (absolute) as it stands now.
  [[nodiscard]] static LocationStanding of(const std::string& path);
};

}  // namespace brivel::agent
