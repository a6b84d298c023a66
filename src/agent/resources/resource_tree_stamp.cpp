/*
 * Walks the given folders depth first and records a link stamp and a target stamp for each path
 * met, in one flat list whose order counts when two walks are compared.
 */
#include "agent/resources/resource_tree_stamp.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace brivel::agent {

namespace {

// Skill folders hold their SKILL.md one level below the skills folder.
constexpr int kLevelsBelowFolder = 2;

struct ListingCloser {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

std::vector<std::string> sortedNames(const std::string& path) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, ListingCloser> directory(::opendir(path.c_str()));
  if (!directory) return names;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // readdir promises no order, so an unsorted walk of an unchanged folder could compare unequal to
  // an earlier one.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

ResourceTreeStamp ResourceTreeStamp::of(const std::vector<std::string>& folders) {
  ResourceTreeStamp stamp;
  for (const auto& folder : folders) stamp.add(folder, kLevelsBelowFolder);
  return stamp;
}

void ResourceTreeStamp::add(const std::string& path, int levelsBelow) {
  Entry entry{path, platform::FileStamp::ofLink(path), platform::FileStamp::of(path)};
  const bool isDirectory = entry.target.error == 0 && S_ISDIR(entry.target.mode);
  entries_.push_back(std::move(entry));
  // The entry is already recorded here, so absent paths and the deepest level are stamped too.
  // With 2 at "skills", "skills/a" gets 1 and "skills/a/SKILL.md" gets 0, where the descent ends.
  if (!isDirectory || levelsBelow == 0) return;
  for (const auto& name : sortedNames(path)) add(path + "/" + name, levelsBelow - 1);
}

bool ResourceTreeStamp::hasRecentChange() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& entry) {
    return entry.link.isRecentlyModified() || entry.target.isRecentlyModified();
  });
}

}  // namespace brivel::agent
