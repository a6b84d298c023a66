/*
 * Builds the exceptions that a failed command run throws, pairing a kind and an errno for code to
 * test with a finished sentence for people to read. Each factory composes its text first and
 * passes it to the one private constructor, so an error never changes once made.
 */
#include "platform/process/child_process_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace brivel::platform {

namespace {

std::string describeErrorNumber(int errorNumber) {
  // strerror_r in its GNU form may return a static text instead of filling the buffer.
  char buffer[256] = {};
  // The returned pointer may refer to `buffer`, so the text is copied into the string before the
  // buffer goes away.
  return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

}  // namespace

// Not explicit, because the factories return braced lists that convert through it.
ChildProcessError::ChildProcessError(Kind kind, int errorNumber, const std::string& text)
    : std::runtime_error(text), kind_(kind), errorNumber_(errorNumber) {}

ChildProcessError ChildProcessError::shellUnavailable(std::string_view shell, int errorNumber) {
  // With "/bin/nosh" and ENOENT: The shell "/bin/nosh" could not be started: No such file or
  // directory.
  return {Kind::shellUnavailable, errorNumber,
          fmt::format("The shell \"{}\" could not be started: {}", shell,
                      describeErrorNumber(errorNumber))};
}

ChildProcessError ChildProcessError::workingDirectoryUnavailable(std::string_view directory,
                                                                 int errorNumber) {
  return {Kind::workingDirectoryUnavailable, errorNumber,
          fmt::format("The working directory \"{}\" cannot be used: {}", directory,
                      describeErrorNumber(errorNumber))};
}

ChildProcessError ChildProcessError::invalidArgument(std::string_view what) {
  // `what` must be a clause that reads after "because", without a final period. No system call
  // failed, so the errno is 0.
  return {Kind::invalidArgument, 0, fmt::format("The command was not started because {}.", what)};
}

ChildProcessError ChildProcessError::resourceUnavailable(std::string_view operation,
                                                         int errorNumber) {
  return {Kind::resourceUnavailable, errorNumber,
          fmt::format("The command could not be started: {} failed: {}", operation,
                      describeErrorNumber(errorNumber))};
}

ChildProcessError ChildProcessError::confinementFailed(std::string_view operation,
                                                       int errorNumber) {
  // `operation` is a phrase that reads before "failed", such as "applying the confinement".
  return {Kind::confinementFailed, errorNumber,
          fmt::format("The command was not started because it could not be confined: {} "
                      "failed: {}",
                      operation, describeErrorNumber(errorNumber))};
}

ChildProcessError ChildProcessError::hostEnded() {
  // A lost host is noticed by its connection ending without an outcome, which carries no errno to
  // describe.
  return {Kind::hostEnded, 0,
          "The command was stopped because the sandbox it ran in ended; the next command starts "
          "a new one."};
}

}  // namespace brivel::platform
