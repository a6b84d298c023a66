/*
 * Walks a path name by name from the root, following links itself, to tell where it leads or where
 * it breaks off. At each link walkTo() starts over on the target joined with the names left,
 * adding to the same LocationStanding. Only folders that hold a link or the missing name are
 * recorded.
 */
#include "agent/env/linux/location_standing.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <system_error>

namespace brivel::agent {
namespace {

// Links followed on the way to one location at most: a loop of them stops the walk.
constexpr int kMaxLinksFollowed = 16;

void walkTo(const std::filesystem::path& path, LocationStanding& standing, int linksFollowed) {
  std::string current = "/";
  const auto normal = path.lexically_normal();
  for (auto component = normal.begin(); component != normal.end(); ++component) {
    if (component->empty() || *component == "/") continue;
    const auto next = (current == "/" ? current : current + "/") + component->string();
    struct stat status {};
    if (::lstat(next.c_str(), &status) != 0) {
      standing.foldersOnTheWay.push_back(current);
      standing.firstMissing = next;
      return;
    }
    if (!S_ISLNK(status.st_mode)) {
      current = next;
      continue;
    }
    standing.foldersOnTheWay.push_back(current);
    std::error_code error;
    const auto target = std::filesystem::read_symlink(next, error);
    // Stopping here sets neither `realPath` nor `firstMissing`; the link's folder is still
    // recorded last.
    if (error || linksFollowed >= kMaxLinksFollowed) return;
    // The rest of the way, from where the link leads.
    auto rest = target.is_absolute() ? target : std::filesystem::path(current) / target;
    // For `/home/u/cfg/key` with `cfg` linking to `../shared`, `rest` is `/home/u/../shared/key`,
    // which the next walk normalises to `/home/shared/key`.
    for (auto following = std::next(component); following != normal.end(); ++following) {
      rest /= *following;
    }
    walkTo(rest, standing, linksFollowed + 1);
    return;
  }
  standing.realPath = current;
}

}  // namespace

LocationStanding LocationStanding::of(const std::string& path) {
  LocationStanding standing;
  walkTo(path, standing, 0);
  return standing;
}

}  // namespace brivel::agent
