#pragma once

#include <utility>

#include "platform/file/file_descriptor.hpp"

namespace brivel::platform {

/// A descriptor that poll sees readable once wake() has been called: how a cancellation seen
/// on any thread reaches ChildProcess's supervision, which waits in poll. Owned by that call;
/// wake() may run on any thread, the UI's included, and never blocks.
class WakeDescriptor {
 public:
  /// Throws ChildProcessError (resourceUnavailable) when the system refuses.
  static WakeDescriptor create();

  /// What to poll for reading.
  [[nodiscard]] int get() const { return descriptor_.get(); }
  void wake() const noexcept;
  /// Takes the wake-ups so far, so that poll waits again.
  void clear() const noexcept;

 private:
  WakeDescriptor(FileDescriptor descriptor, FileDescriptor wakeEnd)
      : descriptor_(std::move(descriptor)), wakeEnd_(std::move(wakeEnd)) {}

  FileDescriptor descriptor_;
  // The write end of a pipe where the system has no event counter; closed otherwise.
  FileDescriptor wakeEnd_;
};

}  // namespace brivel::platform
