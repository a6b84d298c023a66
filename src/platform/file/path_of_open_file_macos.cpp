/*
 * Asks the system for an open file's current path with F_GETPATH, once fstat has ruled out a file
 * without a name.
 */
#include <fcntl.h>
#include <sys/param.h>
#include <sys/stat.h>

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
  std::string path(MAXPATHLEN, '\0');
  if (::fcntl(descriptor, F_GETPATH, path.data()) != 0) return std::nullopt;
  // F_GETPATH reports no length, so the first NUL marks where the path ends.
  path.resize(std::char_traits<char>::length(path.data()));
  return std::filesystem::path(std::move(path));
}

}  // namespace brivel::platform
