#include <sys/stat.h>

#include "platform/file/file_links_and_size.hpp"

namespace brivel::platform {

// The system's change stamps do not depend on whether they were read, so fstat serves.
std::optional<FileLinksAndSize> FileLinksAndSize::of(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return std::nullopt;
  return FileLinksAndSize{static_cast<uint64_t>(status.st_nlink),
                          static_cast<uint64_t>(status.st_size)};
}

}  // namespace brivel::platform
