#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

/// Keeps a confined command from leaving a file at a name in a git folder that was missing
/// when the watch began and through which git would take hooks and settings from elsewhere
/// (a `commondir`, a `config.worktree`). A mount covers only a name that exists, so the
/// sandbox cannot keep such a name from being made, and a placeholder would itself change
/// what git does; instead the watch removes whatever appears there (a file, a link, a folder
/// and what it holds), as soon as inotify reports it and again on every guard() and
/// takeRemoved().
///
/// One thread reads the kernel's event queue, which is bounded; an overflowed queue is read
/// as "anything may have appeared", and every guarded name is checked. Where inotify cannot
/// be had (the user's instances used up), only those calls remove. Any thread.
class GitFolderWatch final {
 public:
  /// Guards nothing yet (see guard()).
  GitFolderWatch();
  /// Stops watching and sweeps once more.
  ~GitFolderWatch();
  GitFolderWatch(const GitFolderWatch&) = delete;
  GitFolderWatch& operator=(const GitFolderWatch&) = delete;

  /// Watches the folders of `paths` (absolute) and guards those of them missing now, then
  /// sweeps; a path guarded before stays guarded, whatever stands there now.
  void guard(const std::vector<std::string>& paths);
  /// Each path guarded, sorted.
  [[nodiscard]] std::set<std::string> guarded();
  /// Removes whatever stands at a guarded path now, then returns each path removed since the
  /// last call, sorted.
  [[nodiscard]] std::vector<std::string> takeRemoved();

 private:
  void watchEvents();
  void sweep();
  void remove(const std::vector<std::string>& paths);

  platform::FileDescriptor events_;
  platform::FileDescriptor stop_;
  // Held through a removal and its record, so that a sweep that finds a name gone also finds
  // it among the removed when the watch's thread removed it meanwhile.
  std::mutex removing_;
  std::mutex mutex_;
  std::set<std::string> guarded_;
  // Each watched folder, by the kernel's number for its watch.
  std::map<int, std::string> watchedFolders_;
  std::set<std::string> removed_;
  std::jthread reader_;
};

}  // namespace brivel::agent
