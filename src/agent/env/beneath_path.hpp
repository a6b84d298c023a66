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
/// spelling reaches them. A root may also close folders beneath it, as a confined command's
/// sandbox closes them: no name is made, removed or renamed there, while what they hold stays
/// writable in place. Stateless apart from the roots; any thread.
class BeneathPath {
 public:
  /// The failure of a path outside every root, of one that leads out through a link, or of a
  /// hidden one.
  static constexpr std::string_view kOutsideMessage =
      "outside the sandbox: only files beneath the workspace and the session's own temporary "
      "folder can be reached, never a secret location (keys, logins, the app's own files), "
      "and never through a link that leads out";

  /// The failure of a change to a read-only item, or of a name made, removed or renamed in a
  /// closed folder (EROFS from a confined change).
  static constexpr std::string_view kKeptMessage =
      "kept from changes in the sandbox: the start-up files and settings of your shells, "
      "desktop and git, and the workspace's git hooks and config, can be read but not changed, "
      "and a folder where one of them or a secret location is missing takes no new name and "
      "loses none (the files it holds can still be written)";

  /// A directory beneath which paths are reached, with what stays out of reach beneath it.
  struct Root {
    std::string path;
    /// Neither read nor written nor listed, nor anything beneath them (failure: EXDEV).
    std::vector<std::string> hidden;
    /// Read, but never written, made, removed or replaced (failure: EROFS).
    std::vector<std::string> readOnly;
    /// Folders (not what lies beneath them) in which no name is made, removed or renamed; the
    /// items they hold are written in place (failure: EROFS).
    std::vector<std::string> closed;
  };

  /// `roots` are absolute directories, none beneath another; nothing is kept from them.
  explicit BeneathPath(std::vector<std::string> roots);
  /// `roots` are absolute directories; a path goes to the deepest root that holds it.
  explicit BeneathPath(std::vector<Root> roots);

  /// Opens `path` (absolute) with `flags` (and `mode` when they create). Gives a closed
  /// descriptor with errno set on failure: EXDEV when the path is outside every root or
  /// leads out of it, or is hidden; EROFS when `flags` would change a read-only item or make
  /// a name in a closed folder. Flags that may change the item never follow a final link.
  [[nodiscard]] platform::FileDescriptor open(const std::string& path, int flags,
                                              mode_t mode = 0) const;

  /// What a caller of openParent changes: the last component's name (making, removing or
  /// renaming it), or only what the item there holds, written in place.
  enum class Change { name, contents };
  /// The directory that holds `path`'s last component, opened (O_PATH) beneath its root,
  /// with that component, for a change of that component. `directory` is closed, with errno
  /// set, on failure; a root itself has no parent here (EXDEV), a hidden or read-only
  /// component fails as in open, and a change of the name in a closed folder fails (EROFS).
  struct Parent {
    platform::FileDescriptor directory;
    std::string name;
    /// Whether `directory` is closed: `name` is written in place there, never made or
    /// replaced (only with Change::contents).
    bool isClosed = false;
  };
  [[nodiscard]] Parent openParent(const std::string& path, Change change = Change::name) const;

  /// Makes the directory `path` and any missing parents beneath its root, following no link
  /// and never within a hidden or read-only location nor in a closed folder. Gives 0 or the
  /// errno of the failure.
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
  // 0, or the errno for changing `name` in the opened `directory`; `isClosed` tells whether
  // the directory is closed.
  [[nodiscard]] static int refusalInside(const Root& root, int directory, const std::string& name,
                                         bool& isClosed);

  std::vector<Root> roots_;
};

}  // namespace brivel::agent
