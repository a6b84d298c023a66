/*
 * Makes a chain of directories from the top down: each call first recurses into the parent, and
 * the recursion stops at the first directory that exists.
 */
#include "platform/file/private_directory.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace brivel::platform {
namespace {

[[noreturn]] void throwSystemError(const char* operation, const std::filesystem::path& path,
                                   int error) {
  throw std::filesystem::filesystem_error(operation, path,
                                          std::error_code(error, std::generic_category()));
}

}  // namespace

bool createMissingPrivateDirectory(const std::filesystem::path& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) throwSystemError("open directory", directory, ENOTDIR);
    return false;
  }
  if (errno != ENOENT) throwSystemError("stat", directory, errno);
  // A one-part relative path has an empty parent, and the root is its own parent; both end the
  // recursion. With only /a present, /a/b/c makes /a/b first.
  if (const auto parent = directory.parent_path(); !parent.empty() && parent != directory) {
    (void)createMissingPrivateDirectory(parent);
  }
  if (::mkdir(directory.c_str(), 0700) != 0) {
    // The name was taken after the stat above, so its mode is left alone.
    if (errno == EEXIST) return false;
    throwSystemError("mkdir", directory, errno);
  }
  // A umask could have left the owner without access; a directory never takes more than 0700.
  if (::chmod(directory.c_str(), 0700) != 0) throwSystemError("chmod", directory, errno);
  return true;
}

}  // namespace brivel::platform
