#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file/path_of_open_file.hpp"

namespace brivel::platform {

std::optional<std::filesystem::path> pathOfOpenFile(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return std::nullopt;
  if (status.st_nlink == 0) {
    errno = ENOENT;
    return std::nullopt;
  }
  // The kernel keeps the name each open file was reached by, updated as it moves.
  const auto link = "/proc/self/fd/" + std::to_string(descriptor);
  std::string path(PATH_MAX, '\0');
  const auto length = ::readlink(link.c_str(), path.data(), path.size());
  if (length < 0) return std::nullopt;
  // A full buffer may hold a cut path.
  if (static_cast<std::size_t>(length) == path.size()) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  // Anything but an absolute path is the label of a pipe, a socket or the like.
  if (length == 0 || path[0] != '/') {
    errno = EINVAL;
    return std::nullopt;
  }
  path.resize(static_cast<std::size_t>(length));
  return std::filesystem::path(std::move(path));
}

}  // namespace brivel::platform
