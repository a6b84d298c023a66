#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file/file_links_and_size.hpp"

namespace brivel::platform {
namespace {

constexpr unsigned int kWanted = STATX_NLINK | STATX_SIZE;

std::optional<FileLinksAndSize> fromFstat(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return std::nullopt;
  return FileLinksAndSize{static_cast<uint64_t>(status.st_nlink),
                          static_cast<uint64_t>(status.st_size)};
}

}  // namespace

std::optional<FileLinksAndSize> FileLinksAndSize::of(int descriptor) {
  struct statx status {};
  if (::statx(descriptor, "", AT_EMPTY_PATH, kWanted, &status) != 0) {
    // A sandbox's filter may refuse the call that fstat's own would pass.
    if (errno == ENOSYS || errno == EPERM) return fromFstat(descriptor);
    return std::nullopt;
  }
  // A file system may leave out what it was asked for; a count it left at 0 would read as a
  // file without a name.
  if ((status.stx_mask & kWanted) != kWanted) return fromFstat(descriptor);
  return FileLinksAndSize{status.stx_nlink, status.stx_size};
}

}  // namespace brivel::platform
