#include "agent/session/staged_session.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include "agent/session/agent_history_files.hpp"
#include "platform/file/file_lock.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagingSuffix = ".partial";
constexpr std::string_view kLockSuffix = ".lock";

/// Whether `handle` is still the file at `path`. A remover unlinks a lock file only while it
/// holds its lock, so a lock taken on a file that the path still names cannot be removed.
bool isFileAtPath(const platform::FileDescriptor& handle, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(handle.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

platform::FileDescriptor openLockFile(const fs::path& path) {
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  return platform::FileDescriptor(descriptor);
}

// Waits for the lock of the file at `path`, made when absent.
platform::FileDescriptor waitForLock(const fs::path& path) {
  while (true) {
    auto handle = openLockFile(path);
    if (!handle.isOpen()) {
      throw fs::filesystem_error("open", path, std::error_code(errno, std::generic_category()));
    }
    while (::flock(handle.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        throw fs::filesystem_error("flock", path,
                                   std::error_code(errno, std::generic_category()));
      }
    }
    // A remover took the file away while this waited: lock the one the path names now.
    if (isFileAtPath(handle, path)) return handle;
  }
}

}  // namespace

StagedSession::StagedSession(fs::path finalDirectory)
    : finalDirectory_(std::move(finalDirectory)),
      stagingDirectory_(finalDirectory_.parent_path() /
                        ("." + finalDirectory_.filename().string() + std::string(kStagingSuffix))),
      lockFile_(stagingDirectory_.string() + std::string(kLockSuffix)) {
  std::error_code error;
  const auto parent = finalDirectory_.parent_path();
  if (!fs::exists(parent, error)) createdParent_ = parent;
  history_files::preparePrivateDirectory(parent);
  lock_ = waitForLock(lockFile_);
  try {
    history_files::preparePrivateDirectory(stagingDirectory_);
  } catch (...) {
    fs::remove(lockFile_, error);
    throw;
  }
}

StagedSession::~StagedSession() {
  std::error_code error;
  if (!isCommitted_) fs::remove_all(stagingDirectory_, error);
  // Removed while still locked, so that no remover can take a lock file in use for abandoned.
  fs::remove(lockFile_, error);
  // Only an empty directory goes, so a workspace that gained other sessions meanwhile stays.
  if (!isCommitted_ && createdParent_) fs::remove(*createdParent_, error);
}

void StagedSession::commit() {
  fs::rename(stagingDirectory_, finalDirectory_);
  isCommitted_ = true;
}

bool StagedSession::isStagingName(std::string_view name) {
  if (!name.starts_with('.')) return false;
  if (name.ends_with(kLockSuffix)) name.remove_suffix(kLockSuffix.size());
  return name.size() > 1 + kStagingSuffix.size() && name.ends_with(kStagingSuffix);
}

void StagedSession::removeAbandoned(const fs::path& folder, const std::vector<std::string>& names) {
  std::set<std::string> stagings;
  for (std::string_view name : names) {
    if (!isStagingName(name)) continue;
    if (name.ends_with(kLockSuffix)) name.remove_suffix(kLockSuffix.size());
    stagings.emplace(name);
  }
  for (const auto& name : stagings) {
    const auto staging = folder / name;
    const auto lockFile = folder / (name + std::string(kLockSuffix));
    const auto handle = openLockFile(lockFile);
    if (!handle.isOpen()) continue;
    bool isLocked = false;
    try {
      isLocked = platform::tryLockExclusive(handle, lockFile);
    } catch (const fs::filesystem_error&) {
      continue;
    }
    // Still being filled, or already dealt with by another remover.
    if (!isLocked || !isFileAtPath(handle, lockFile)) continue;
    std::error_code error;
    // Only a folder of the library's own: a link there would lead the removal elsewhere.
    if (fs::is_directory(fs::symlink_status(staging, error))) fs::remove_all(staging, error);
    fs::remove(lockFile, error);
  }
}

void StagedSession::removeAbandonedIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    auto name = entry->path().filename().string();
    if (isStagingName(name)) names.push_back(std::move(name));
  }
  if (!names.empty()) removeAbandoned(folder, names);
}

}  // namespace brivel::agent
