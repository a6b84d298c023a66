#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace brivel::platform {

/// Owns one open file descriptor and closes it on destruction. Movable, not copyable; used by
/// one thread at a time.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
  ~FileDescriptor() { reset(); }

  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  [[nodiscard]] int get() const noexcept { return descriptor_; }
  [[nodiscard]] bool isOpen() const noexcept { return descriptor_ >= 0; }

  /// Closes the current descriptor, if any, and takes `descriptor`.
  void reset(int descriptor = -1) noexcept {
    // close() is not retried on EINTR: on Linux the descriptor is released either way.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }

  /// Makes reads and writes on the descriptor return at once instead of blocking; false (with
  /// errno set) when the system refuses.
  [[nodiscard]] bool setNonBlocking() const noexcept {
    const int flags = ::fcntl(descriptor_, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK) == 0;
  }

  [[nodiscard]] int release() noexcept { return std::exchange(descriptor_, -1); }

  /// Closes now and tells whether the close succeeded (errno set when not): for a written
  /// file a failing close can be the first sign that the data did not reach the disk.
  [[nodiscard]] bool close() noexcept { return descriptor_ < 0 || ::close(release()) == 0; }

 private:
  int descriptor_ = -1;
};

}  // namespace brivel::platform
