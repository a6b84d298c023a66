#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

/// Opens paths for the app on behalf of a confined session: only beneath one of a few root
/// directories, and never through a symbolic link or ".." that leads out of the root. Where
/// the kernel has openat2 a link that stays beneath its root is followed; elsewhere no link
/// is followed at all (a walk, component by component, with O_NOFOLLOW). The roots are the
/// app's own choice; everything beneath them may be changed at any moment by a command, so
/// every step works on descriptors, never on a path checked earlier. Stateless apart from
/// the roots; any thread.
class BeneathPath {
 public:
  /// The failure of a path outside every root, or of one that leads out through a link.
  static constexpr std::string_view kOutsideMessage =
      "outside the sandbox: only files beneath the workspace and the private temporary "
      "directory can be reached, and never through a link that leads out";

  /// `roots` are absolute directories.
  explicit BeneathPath(std::vector<std::string> roots);

  /// Opens `path` (absolute) with `flags` (and `mode` when they create). Gives a closed
  /// descriptor with errno set on failure: EXDEV when the path is outside every root or
  /// leads out of it.
  [[nodiscard]] platform::FileDescriptor open(const std::string& path, int flags,
                                              mode_t mode = 0) const;

  /// The directory that holds `path`'s last component, opened (O_PATH) beneath its root,
  /// with that component. `directory` is closed, with errno set, on failure; a root itself
  /// has no parent here (EXDEV).
  struct Parent {
    platform::FileDescriptor directory;
    std::string name;
  };
  [[nodiscard]] Parent openParent(const std::string& path) const;

  /// Makes the directory `path` and any missing parents beneath its root, following no link.
  /// Gives 0 or the errno of the failure.
  [[nodiscard]] int createDirectories(const std::string& path) const;

 private:
  struct Located {
    const std::string* root = nullptr;
    std::string relative;  // empty: the root itself
  };
  [[nodiscard]] Located locate(const std::string& path) const;

  std::vector<std::string> roots_;
};

}  // namespace brivel::agent
