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
/// every step works on descriptors, never on a path checked earlier. A root may keep
/// locations beneath it from the caller (hidden: neither read nor written) or from changes
/// (read-only); these are checked on where an opened item really is, so no link or second
/// spelling reaches them. Stateless apart from the roots; any thread.
class BeneathPath {
 public:
  /// The failure of a path outside every root, of one that leads out through a link, or of a
  /// hidden one.
  static constexpr std::string_view kOutsideMessage =
      "outside the sandbox: only files beneath the workspace and the session's own temporary "
      "folder can be reached, never a secret location (keys, logins, the app's own files), "
      "and never through a link that leads out";

  /// A directory beneath which paths are reached, with what stays out of reach beneath it.
  struct Root {
    std::string path;
    /// Neither read nor written nor listed, nor anything beneath them (failure: EXDEV).
    std::vector<std::string> hidden;
    /// Read, but never written, made, removed or replaced (failure: EROFS).
    std::vector<std::string> readOnly;
  };

  /// `roots` are absolute directories, none beneath another; nothing is kept from them.
  explicit BeneathPath(std::vector<std::string> roots);
  /// `roots` are absolute directories; a path goes to the deepest root that holds it.
  explicit BeneathPath(std::vector<Root> roots);

  /// Opens `path` (absolute) with `flags` (and `mode` when they create). Gives a closed
  /// descriptor with errno set on failure: EXDEV when the path is outside every root or
  /// leads out of it, or is hidden; EROFS when `flags` would change a read-only item. Flags
  /// that may change the item never follow a final link.
  [[nodiscard]] platform::FileDescriptor open(const std::string& path, int flags,
                                              mode_t mode = 0) const;

  /// The directory that holds `path`'s last component, opened (O_PATH) beneath its root,
  /// with that component, for a change of that component. `directory` is closed, with errno
  /// set, on failure; a root itself has no parent here (EXDEV), and a hidden or read-only
  /// component fails as in open.
  struct Parent {
    platform::FileDescriptor directory;
    std::string name;
  };
  [[nodiscard]] Parent openParent(const std::string& path) const;

  /// Makes the directory `path` and any missing parents beneath its root, following no link
  /// and never within a hidden or read-only location. Gives 0 or the errno of the failure.
  [[nodiscard]] int createDirectories(const std::string& path) const;

 private:
  struct Located {
    const Root* root = nullptr;
    std::string relative;  // empty: the root itself
  };
  enum class Intent { read, change };
  [[nodiscard]] Located locate(const std::string& path) const;
  // 0, or the errno for reaching `realPath` (where an item really is) beneath `root`.
  [[nodiscard]] static int refusalFor(const Root& root, const std::string& realPath,
                                      Intent intent);
  // 0, or the errno for changing `name` in the opened `directory`.
  [[nodiscard]] static int refusalInside(const Root& root, int directory,
                                         const std::string& name);

  std::vector<Root> roots_;
};

}  // namespace brivel::agent
