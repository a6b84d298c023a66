// An event counter: one descriptor to make and close, where a pipe takes two and their flags.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/process/child_process_error.hpp"
#include "platform/process/wake_descriptor.hpp"

namespace brivel::platform {

WakeDescriptor WakeDescriptor::create() {
  FileDescriptor counter(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!counter.isOpen()) {
    throw ChildProcessError::resourceUnavailable("creating a wake-up descriptor", errno);
  }
  return WakeDescriptor(std::move(counter), FileDescriptor());
}

void WakeDescriptor::wake() const noexcept {
  // Only a counter at its maximum refuses, and it is readable then anyway.
  const uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(descriptor_.get(), &one, sizeof one);
}

void WakeDescriptor::clear() const noexcept {
  uint64_t count = 0;
  [[maybe_unused]] const auto received = ::read(descriptor_.get(), &count, sizeof count);
}

}  // namespace brivel::platform
