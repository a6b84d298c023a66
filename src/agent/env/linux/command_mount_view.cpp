#include "agent/env/linux/command_mount_view.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "agent/env/linux/folder_view.hpp"
#include "agent/env/linux/outermost_targets.hpp"
#include "agent/env/linux/path_within.hpp"

namespace brivel::agent {
namespace {

constexpr unsigned long kQuietFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
// Mode 0 keeps a command from even listing a mask. One that a reachable folder is bound back
// beneath (the scratch folder in the app's private folder) can be passed through but still not
// listed: a command holds no capability to pass through mode 0, not even where it runs as root.
constexpr const char* kMaskOptions = "mode=000";
constexpr const char* kPassedMaskOptions = "mode=0111";
constexpr const char* kEmptiedOptions = "mode=0755";
constexpr mode_t kMadeFolderMode = 0755;
constexpr mode_t kMadeFileMode = 0644;
constexpr mode_t kStageMode = 0700;
// Where a view's copy of its folder is put for a moment; a name the folder uses gets a suffix.
constexpr const char* kStageName = ".brivel-view-stage";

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
    if (std::string_view(cover->options) == kMaskOptions) cover->options = kPassedMaskOptions;
    BoundBack bound{reachable, {}};
    for (auto path = std::filesystem::path(reachable); path.string() != cover->path;
         path = path.parent_path()) {
      bound.foldersToMake.insert(bound.foldersToMake.begin(), path.string());
    }
    boundBack_.push_back(std::move(bound));
  }
  std::vector<std::string> covered;
  for (const auto& cover : covers_) covered.push_back(cover.path);
  auto folders = FolderView::foldersElsewhere(hiddenPaths, reachableFolders, covered);
  std::reverse(folders.begin(), folders.end());
  for (const auto& folder : folders) {
    const auto shown = FolderView::of(folder, [](const std::string&) { return false; });
    View view{folder, folder + "/" + kStageName, {}, {}, shown.links};
    const auto isUsed = [&shown](const std::string& path) {
      const auto named = [&path](const std::string& entry) { return entry == path; };
      return std::any_of(shown.folderEntries.begin(), shown.folderEntries.end(), named) ||
             std::any_of(shown.fileEntries.begin(), shown.fileEntries.end(), named) ||
             std::any_of(shown.otherEntries.begin(), shown.otherEntries.end(), named) ||
             std::any_of(shown.links.begin(), shown.links.end(),
                         [&path](const auto& link) { return link.path == path; });
    };
    while (isUsed(view.stage)) view.stage += "_";
    const auto bindsOf = [&view](const std::vector<std::string>& entries) {
      std::vector<Bind> binds;
      for (const auto& entry : entries) {
        binds.push_back({view.stage + entry.substr(view.folder.size()), entry});
      }
      return binds;
    };
    view.folderEntries = bindsOf(shown.folderEntries);
    view.otherEntries = bindsOf(shown.fileEntries);
    for (auto& bind : bindsOf(shown.otherEntries)) view.otherEntries.push_back(std::move(bind));
    views_.push_back(std::move(view));
  }
}

int CommandMountView::applyView(const View& view) noexcept {
  const int copy = ::open_tree(AT_FDCWD, view.folder.c_str(),
                               OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE);
  if (copy < 0) return errno;
  const bool isStaged =
      ::mount("tmpfs", view.folder.c_str(), "tmpfs", kQuietFlags, kEmptiedOptions) == 0 &&
      ::mkdir(view.stage.c_str(), kStageMode) == 0 &&
      ::move_mount(copy, "", AT_FDCWD, view.stage.c_str(), MOVE_MOUNT_F_EMPTY_PATH) == 0;
  const int stageError = errno;
  ::close(copy);
  if (!isStaged) return stageError;
  // An entry gone, or made another kind of item, since the view was built is passed over, as
  // bubblewrap passes over one: a name that shows from the next command on.
  const auto bind = [](const Bind& entry, bool isFolder) {
    if (::mount(entry.source.c_str(), entry.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) ==
        0) {
      return 0;
    }
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR && error != EISDIR) return error;
    return (isFolder ? ::rmdir(entry.target.c_str()) : ::unlink(entry.target.c_str())) == 0
               ? 0
               : errno;
  };
  for (const auto& entry : view.folderEntries) {
    if (::mkdir(entry.target.c_str(), kMadeFolderMode) != 0) return errno;
    if (const int error = bind(entry, true); error != 0) return error;
  }
  for (const auto& entry : view.otherEntries) {
    const int point =
        ::open(entry.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kMadeFileMode);
    if (point < 0) return errno;
    ::close(point);
    if (const int error = bind(entry, false); error != 0) return error;
  }
  for (const auto& link : view.links) {
    if (::symlink(link.target.c_str(), link.path.c_str()) != 0) return errno;
  }
  if (::umount2(view.stage.c_str(), MNT_DETACH) != 0 || ::rmdir(view.stage.c_str()) != 0) {
    return errno;
  }
  // Landlock keeps the entries read-only (they lie outside the folders commands write); the
  // tmpfs itself is made so.
  if (::mount(nullptr, view.folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kQuietFlags,
              nullptr) != 0) {
    return errno;
  }
  return 0;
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
  // Last, so that a view's copy brings along the covers, the bound-back folders and the
  // read-only ones inside it.
  for (const auto& view : views_) {
    if (const int error = applyView(view); error != 0) return error;
  }
  // The command's working folder was entered before anything was laid over the folders above
  // it: entered again by its path, `..` leads through what the command is shown rather than
  // into the host's folders beneath.
  std::array<char, PATH_MAX> here{};
  // The system call itself rather than getcwd(), whose fallback for a long path allocates, which a
  // child of a threaded process must not do.
  const long length = ::syscall(SYS_getcwd, here.data(), here.size());
  if (length < 0) return errno;
  if (here[0] != '/') return ENOENT;
  if (::chdir(here.data()) != 0) return errno;
  return 0;
}

}  // namespace brivel::agent
