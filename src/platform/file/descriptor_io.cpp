#include "platform/file/descriptor_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brivel::platform {
namespace {

constexpr std::size_t kReadChunkBytes = 65'536;

}  // namespace

void writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto count = ::write(descriptor, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    // A write that takes nothing would otherwise be retried for ever.
    if (count == 0) throw std::system_error(ENOSPC, std::generic_category(), "write");
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

std::string readAll(int descriptor) {
  std::string contents;
  std::size_t used = 0;
  while (true) {
    contents.resize(used + kReadChunkBytes);
    const auto count = ::read(descriptor, contents.data() + used, kReadChunkBytes);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read");
    }
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  contents.resize(used);
  return contents;
}

}  // namespace brivel::platform
