/*
 * Takes and drops flock locks, retrying calls that a signal interrupts. Other failures to open or
 * lock become exceptions naming the path, while unlock ignores them. tryLockExclusive reports a
 * held lock as false; the FileLock constructor blocks until it gets the lock.
 */
#include "platform/file/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace brivel::platform {
namespace {

[[noreturn]] void throwLockError(const char* step, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(step, path,
                                          std::error_code(error, std::generic_category()));
}

}  // namespace

bool tryLockExclusive(const FileDescriptor& handle, const std::filesystem::path& path) {
  while (::flock(handle.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) throwLockError("flock", path, errno);
  }
  return true;
}

void unlock(const FileDescriptor& handle) {
  while (::flock(handle.get(), LOCK_UN) != 0 && errno == EINTR) {
  }
}

FileLock::FileLock(const std::filesystem::path& path) {
  int descriptor = -1;
  do {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) throwLockError("open", path, errno);
  // Owned before the flock, so a throw below still closes the descriptor.
  handle_.reset(descriptor);
  while (::flock(handle_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throwLockError("flock", path, errno);
  }
}

}  // namespace brivel::platform
