#include "agent/env/linux/command_mount_view.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "agent/env/linux/outermost_targets.hpp"

namespace brivel::agent {
namespace {

constexpr unsigned long kQuietFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
// Mode 0 keeps an unprivileged command from even listing a mask; one that maps root lists an
// empty folder.
constexpr const char* kMaskOptions = "mode=000";
constexpr const char* kEmptiedOptions = "mode=0755";
constexpr mode_t kMadeFolderMode = 0755;

bool liesWithin(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

// Closes what it holds when the child leaves apply() early.
struct OpenTrees {
  std::array<int, CommandMountView::kMaxBoundBack> descriptors{};
  OpenTrees() noexcept { descriptors.fill(-1); }
  ~OpenTrees() {
    for (const int descriptor : descriptors) {
      if (descriptor >= 0) ::close(descriptor);
    }
  }
  OpenTrees(const OpenTrees&) = delete;
  OpenTrees& operator=(const OpenTrees&) = delete;
};

}  // namespace

CommandMountView::CommandMountView(const std::vector<std::string>& hiddenPaths,
                                   const std::vector<std::string>& sharedFolders,
                                   const std::vector<std::string>& reachableFolders) {
  for (auto& folder : outermostTargets(sharedFolders)) {
    covers_.push_back({std::move(folder), kEmptiedOptions});
  }
  const auto coverOf = [this](const std::string& path) {
    return std::find_if(covers_.begin(), covers_.end(),
                        [&](const Cover& cover) { return liesWithin(path, cover.path); });
  };
  for (auto& target : outermostTargets(hiddenPaths)) {
    // A shared folder's cover hides it already.
    if (coverOf(target) != covers_.end()) continue;
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      covers_.push_back({std::move(target), kMaskOptions});
    } else {
      maskedFiles_.push_back(std::move(target));
    }
  }
  for (const auto& reachable : outermostTargets(reachableFolders)) {
    const auto cover = coverOf(reachable);
    if (cover == covers_.end()) continue;
    if (boundBack_.size() == kMaxBoundBack) {
      throw std::invalid_argument("more reachable folders than a command's view binds back");
    }
    BoundBack bound{reachable, {}};
    for (auto path = std::filesystem::path(reachable); path.string() != cover->path;
         path = path.parent_path()) {
      bound.foldersToMake.insert(bound.foldersToMake.begin(), path.string());
    }
    boundBack_.push_back(std::move(bound));
  }
}

int CommandMountView::apply() const noexcept {
  for (const auto& file : maskedFiles_) {
    if (::mount("/dev/null", file.c_str(), nullptr, MS_BIND, nullptr) != 0) return errno;
  }
  // Taken before the covers hide them, with whatever is mounted beneath them (a read-only
  // `.git`).
  OpenTrees trees;
  for (std::size_t index = 0; index < boundBack_.size(); ++index) {
    trees.descriptors[index] = ::open_tree(AT_FDCWD, boundBack_[index].path.c_str(),
                                           OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE);
    if (trees.descriptors[index] < 0) return errno;
  }
  for (const auto& cover : covers_) {
    if (::mount("tmpfs", cover.path.c_str(), "tmpfs", kQuietFlags, cover.options) != 0) {
      return errno;
    }
  }
  for (std::size_t index = 0; index < boundBack_.size(); ++index) {
    for (const auto& made : boundBack_[index].foldersToMake) {
      if (::mkdir(made.c_str(), kMadeFolderMode) != 0 && errno != EEXIST) return errno;
    }
    if (::move_mount(trees.descriptors[index], "", AT_FDCWD, boundBack_[index].path.c_str(),
                     MOVE_MOUNT_F_EMPTY_PATH) != 0) {
      return errno;
    }
  }
  // Read-only once the way to the bound folders is made; those keep their own flags.
  for (const auto& cover : covers_) {
    if (::mount(nullptr, cover.path.c_str(), nullptr,
                MS_REMOUNT | MS_BIND | MS_RDONLY | kQuietFlags, nullptr) != 0) {
      return errno;
    }
  }
  return 0;
}

}  // namespace brivel::agent
