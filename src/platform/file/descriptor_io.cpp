#include "platform/file/descriptor_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  // A regular file is read into a buffer of its own size: a fixed large chunk per read would
  // leave every small file holding that much capacity, and freeing it again makes the allocator
  // hand memory back to the system after each file. One byte more lets the read that finds the
  // end fit without growing the buffer; a file that grows meanwhile is still read to its end.
  struct stat status {};
  std::size_t expected = 0;
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    expected = static_cast<std::size_t>(status.st_size);
  }
  std::string contents(expected > 0 ? expected + 1 : kReadChunkBytes, '\0');
  std::size_t used = 0;
  while (true) {
    if (used == contents.size()) contents.resize(used + std::max(used, kReadChunkBytes));
    const auto count = ::read(descriptor, contents.data() + used, contents.size() - used);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read");
    }
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  contents.resize(used);
  if (contents.capacity() - used > contents.capacity() / 4) contents.shrink_to_fit();
  return contents;
}

}  // namespace brivel::platform
