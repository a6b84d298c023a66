#include "agent/resources/resource_tree_stamp.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>

namespace brivel::agent {

namespace {

// Skill folders hold their SKILL.md one level below the skills folder.
constexpr int kLevelsBelowFolder = 2;
constexpr std::int64_t kRecentChangeNs = 2'000'000'000;

std::int64_t nanosecondsOf(const timespec& time) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

std::vector<std::string> sortedNames(const std::string& path) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
  if (!directory) return names;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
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
  const auto stampWith = [&path](auto statFunction) {
    struct stat status {};
    if (statFunction(path.c_str(), &status) != 0) return EntryStamp{errno};
    return EntryStamp{0,
                      static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::uint32_t>(status.st_mode),
                      static_cast<std::uint32_t>(status.st_uid),
                      nanosecondsOf(status.st_mtim),
                      nanosecondsOf(status.st_ctim),
                      static_cast<std::int64_t>(status.st_size)};
  };
  Entry entry{path, stampWith(::lstat), stampWith(::stat)};
  const bool isDirectory = entry.target.error == 0 && S_ISDIR(entry.target.mode);
  entries_.push_back(std::move(entry));
  if (!isDirectory || levelsBelow == 0) return;
  for (const auto& name : sortedNames(path)) add(path + "/" + name, levelsBelow - 1);
}

bool ResourceTreeStamp::hasRecentChange() const {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto recentFrom = nanosecondsOf(now) - kRecentChangeNs;
  return std::any_of(entries_.begin(), entries_.end(), [recentFrom](const Entry& entry) {
    return std::max(entry.link.modifiedNs, entry.target.modifiedNs) >= recentFrom;
  });
}

}  // namespace brivel::agent
