#pragma once

#include <unistd.h>

#include <string>

namespace brivel::test_support {

/// Everything a child process writes to its end of a pipe, read until the child's end closes
/// (it exits or is killed); closes `fd`.
inline std::string readUntilClosed(int fd) {
  std::string text;
  char buffer[64];
  for (auto count = ::read(fd, buffer, sizeof buffer); count > 0;
       count = ::read(fd, buffer, sizeof buffer)) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return text;
}

}  // namespace brivel::test_support
