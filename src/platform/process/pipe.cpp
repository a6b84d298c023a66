/*
 * Creates a pipe whose ends are close-on-exec from the same call that makes them, then moves each
 * end off the standard stream numbers. Only the read end is made non-blocking; the write end,
 * which a command receives as its output, keeps blocking.
 */
#include "platform/process/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/process/child_process_error.hpp"

namespace brivel::platform {

namespace {

constexpr auto kOperation = "creating a pipe";

// The numbers 0 to 2 are free only when this process closed its own standard streams.
FileDescriptor aboveStandardStreams(FileDescriptor descriptor) {
  if (descriptor.get() > STDERR_FILENO) return descriptor;
  // Takes the lowest free number from 3 up: if the pipe got 0 and 3, the 0 becomes 4 when that is
  // free.
  const int moved = ::fcntl(descriptor.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) throw ChildProcessError::resourceUnavailable(kOperation, errno);
  return FileDescriptor(moved);
}

}  // namespace

Pipe Pipe::create() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    throw ChildProcessError::resourceUnavailable(kOperation, errno);
  }
  FileDescriptor readEnd(ends[0]);
  FileDescriptor writeEnd(ends[1]);
  Pipe pipe{aboveStandardStreams(std::move(readEnd)), aboveStandardStreams(std::move(writeEnd))};
  if (!pipe.readEnd.setNonBlocking()) {
    throw ChildProcessError::resourceUnavailable(kOperation, errno);
  }
  return pipe;
}

}  // namespace brivel::platform
