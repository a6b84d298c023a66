// A pipe whose two ends do not block: macOS has no event counter descriptor.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/process/child_process_error.hpp"
#include "platform/process/pipe.hpp"
#include "platform/process/wake_descriptor.hpp"

namespace brivel::platform {

WakeDescriptor WakeDescriptor::create() {
  Pipe pipe = Pipe::create();
  if (!pipe.writeEnd.setNonBlocking()) {
    throw ChildProcessError::resourceUnavailable("creating a wake-up descriptor", errno);
  }
  return WakeDescriptor(std::move(pipe.readEnd), std::move(pipe.writeEnd));
}

void WakeDescriptor::wake() const noexcept {
  // A full pipe already wakes the loop, so a failed write loses nothing.
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(wakeEnd_.get(), &byte, 1);
}

void WakeDescriptor::clear() const noexcept {
  std::array<char, 64> bytes{};
  while (::read(descriptor_.get(), bytes.data(), bytes.size()) > 0) {
  }
}

}  // namespace brivel::platform
