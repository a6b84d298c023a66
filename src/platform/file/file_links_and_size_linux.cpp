#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file/file_links_and_size.hpp"

namespace brivel::platform {

std::optional<FileLinksAndSize> FileLinksAndSize::of(int descriptor) {
  struct statx status {};
  if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_NLINK | STATX_SIZE, &status) != 0) {
    return std::nullopt;
  }
  return FileLinksAndSize{status.stx_nlink, status.stx_size};
}

}  // namespace brivel::platform
