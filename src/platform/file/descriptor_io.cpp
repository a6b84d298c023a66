#include "platform/file/descriptor_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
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

void writeAllAt(int descriptor, std::string_view bytes, uint64_t offset) {
  while (!bytes.empty()) {
    const auto count = ::pwrite(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (count < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "pwrite");
    }
    if (count == 0) throw std::system_error(ENOSPC, std::generic_category(), "pwrite");
    bytes.remove_prefix(static_cast<std::size_t>(count));
    offset += static_cast<uint64_t>(count);
  }
}

namespace {

// `regularSize`: the size of a regular file (none for anything else), whose read may end on
// the first read that comes short.
std::string readAllExpecting(int descriptor, std::size_t maxBytes,
                             std::optional<std::size_t> regularSize) {
  // A regular file is read into a buffer of its own size: a fixed large chunk per read would
  // leave every small file holding that much capacity, and freeing it again makes the allocator
  // hand memory back to the system after each file. One byte more lets the read that finds the
  // end fit without growing the buffer; a file that grows meanwhile is still read to its end.
  const std::size_t expected = regularSize ? std::min(*regularSize, maxBytes) : 0;
  // One byte past the limit is room enough to tell a file that passes it.
  const auto room = maxBytes < std::numeric_limits<std::size_t>::max() ? maxBytes + 1 : maxBytes;
  std::string contents(expected > 0 ? expected + 1 : std::min(kReadChunkBytes, room), '\0');
  std::size_t used = 0;
  while (true) {
    if (used > maxBytes) throw std::system_error(EFBIG, std::generic_category(), "read");
    if (used == contents.size()) {
      contents.resize(std::min(used + std::max(used, kReadChunkBytes), room));
    }
    const auto asked = contents.size() - used;
    const auto count = ::read(descriptor, contents.data() + used, asked);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read");
    }
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
    // A regular file's read that comes short, past the size it had, has met its end then: the
    // read that would only say so is left out (a listing reads thousands of small files).
    if (expected > 0 && used >= expected && static_cast<std::size_t>(count) < asked) break;
  }
  contents.resize(used);
  if (contents.capacity() - used > contents.capacity() / 4) contents.shrink_to_fit();
  return contents;
}

}  // namespace

std::string readAll(int descriptor, std::size_t maxBytes) {
  struct stat status {};
  std::optional<std::size_t> regularSize;
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    regularSize = static_cast<std::size_t>(status.st_size);
  }
  return readAllExpecting(descriptor, maxBytes, regularSize);
}

std::string readAllOfRegularFile(int descriptor, std::size_t size, std::size_t maxBytes) {
  return readAllExpecting(descriptor, maxBytes, size);
}

}  // namespace brivel::platform
