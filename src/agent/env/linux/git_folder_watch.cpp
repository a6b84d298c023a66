#include "agent/env/linux/git_folder_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

// Both ways a name can appear in a folder: made there (a file, folder, link, hard link or
// FIFO) or moved there from another name.
constexpr std::uint32_t kAppearing = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;
// Folders a planted folder may nest before its removal gives up on it; a folder there makes
// git stop with an error, it cannot make git run anything.
constexpr int kMaxRemovedDepth = 64;

bool isStanding(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Removes `path` without following a link, a folder with what it holds even where a command
// took its own rights on it away.
void removeTree(const fs::path& path, int depth) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  if (depth >= kMaxRemovedDepth) return;
  std::error_code error;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                  error);
  for (fs::directory_iterator entries(path, error), end; !error && entries != end;
       entries.increment(error)) {
    removeTree(entries->path(), depth + 1);
  }
  ::rmdir(path.c_str());
}

}  // namespace

GitFolderWatch::GitFolderWatch()
    : events_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      stop_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (events_.isOpen() && stop_.isOpen()) reader_ = std::jthread([this] { watchEvents(); });
}

GitFolderWatch::~GitFolderWatch() {
  if (reader_.joinable()) {
    const std::uint64_t one = 1;
    static_cast<void>(::write(stop_.get(), &one, sizeof one));
    reader_.join();
  }
  sweep();
}

void GitFolderWatch::guard(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    {
      const std::lock_guard lock(mutex_);
      if (guarded_.contains(path)) continue;
    }
    const auto folder = fs::path(path).parent_path().string();
    // Watched before the name is looked at, so that nothing made after the look goes unseen.
    const int watch =
        events_.isOpen() ? ::inotify_add_watch(events_.get(), folder.c_str(), kAppearing) : -1;
    const bool isMissing = !isStanding(path);
    const std::lock_guard lock(mutex_);
    if (watch >= 0) watchedFolders_.emplace(watch, folder);
    if (isMissing) guarded_.insert(path);
  }
  sweep();
}

void GitFolderWatch::sweep() {
  std::vector<std::string> paths;
  {
    const std::lock_guard lock(mutex_);
    paths.assign(guarded_.begin(), guarded_.end());
  }
  remove(paths);
}

std::set<std::string> GitFolderWatch::guarded() {
  const std::lock_guard lock(mutex_);
  return guarded_;
}

std::vector<std::string> GitFolderWatch::takeRemoved() {
  sweep();
  const std::lock_guard lock(mutex_);
  std::vector<std::string> removed(removed_.begin(), removed_.end());
  removed_.clear();
  return removed;
}

void GitFolderWatch::remove(const std::vector<std::string>& paths) {
  const std::lock_guard removing(removing_);
  for (const auto& path : paths) {
    if (!isStanding(path)) continue;
    removeTree(path, 0);
    if (isStanding(path)) continue;
    const std::lock_guard lock(mutex_);
    removed_.insert(path);
  }
}

// Reads the kernel's queue until the stop is signalled. An event for a name that is not
// guarded (git's own lock files, say) is passed over.
void GitFolderWatch::watchEvents() {
  alignas(inotify_event) std::array<char, 4096> buffer{};
  std::array<pollfd, 2> waits{{{events_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}}};
  while (true) {
    if (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0 || (waits[0].revents & (POLLERR | POLLNVAL)) != 0) return;
    const auto length = ::read(events_.get(), buffer.data(), buffer.size());
    if (length <= 0) continue;
    bool isOverflowed = false;
    std::vector<std::string> appeared;
    {
      const std::lock_guard lock(mutex_);
      for (std::size_t offset = 0;
           offset + sizeof(inotify_event) <= static_cast<std::size_t>(length);) {
        inotify_event event{};
        std::memcpy(&event, buffer.data() + offset, sizeof event);
        const char* name = buffer.data() + offset + sizeof event;
        offset += sizeof event + event.len;
        if ((event.mask & IN_Q_OVERFLOW) != 0) isOverflowed = true;
        const auto folder = watchedFolders_.find(event.wd);
        if (event.len == 0 || folder == watchedFolders_.end()) continue;
        auto path = folder->second + "/" + std::string(name, ::strnlen(name, event.len));
        if (guarded_.contains(path)) appeared.push_back(std::move(path));
      }
    }
    if (isOverflowed) {
      sweep();
    } else {
      remove(appeared);
    }
  }
}

}  // namespace brivel::agent
