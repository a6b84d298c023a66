#pragma once

#include <filesystem>

#include "platform/file/file_descriptor.hpp"

namespace brivel::platform {

/// Takes the exclusive advisory lock (flock) of an open file without waiting: false when
/// another open file description holds it, in this process or another. The lock lasts until
/// the descriptor is closed, also when the process dies. Throws
/// std::filesystem::filesystem_error naming `path` for any other failure.
[[nodiscard]] bool tryLockExclusive(const FileDescriptor& handle,
                                    const std::filesystem::path& path);

/// Lets go of the advisory lock of an open file that tryLockExclusive took, so that another
/// open file description can take it; nothing when it holds none.
void unlock(const FileDescriptor& handle);

/// Holds the exclusive advisory lock of one lock file from construction to destruction.
/// flock locks belong to an open file description, and every FileLock opens the file anew, so
/// two FileLocks on one path exclude each other between threads of one process as well as
/// between processes. Used by one thread at a time.
class FileLock {
 public:
  /// Opens `path`, creating it (empty, mode 0600) when absent, and waits for its lock. Throws
  /// std::filesystem::filesystem_error naming `path` when the file cannot be opened or locked.
  explicit FileLock(const std::filesystem::path& path);

 private:
  FileDescriptor handle_;
};

}  // namespace brivel::platform
