/*
 * Opens files and makes folders under a set of root directories, keeping paths from leading
 * outside them, and holds back what a root lists as hidden, read-only or closed. A path is matched
 * to a root by its text, then opened relative to that root's descriptor. The lists are checked
 * against real paths taken from open descriptors. In a root with such lists, a change is checked
 * through its parent folder before it happens, and a read once the item is open. Calls that give a
 * descriptor report failure in errno; createDirectories returns the error number.
 */
#include "agent/env/beneath_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

#include "platform/file/path_of_open_file.hpp"

namespace brivel::agent {
namespace {

using platform::FileDescriptor;

// mkdirat reduces this by the process's umask.
constexpr mode_t kBeneathDirectoryMode = 0777;

FileDescriptor failWith(int errorNumber) {
  errno = errorNumber;
  return {};
}

// Empty pieces are dropped: "a//b/" gives "a" and "b", and an empty path gives no components.
std::vector<std::string> componentsOf(const std::string& relative) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const auto slash = relative.find('/', start);
    const auto end = slash == std::string::npos ? relative.size() : slash;
    if (end > start) components.push_back(relative.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return components;
}

// Every component but the last is a directory entered without following a link.
FileDescriptor walkBeneath(int root, const std::string& relative, int flags, mode_t mode) {
  const auto components = componentsOf(relative);
  if (components.empty()) return FileDescriptor(::openat(root, ".", flags | O_CLOEXEC, mode));
  FileDescriptor directory;
  int current = root;
  for (std::size_t index = 0; index + 1 < components.size(); ++index) {
    // Going up depends on where the directory is at that moment, so ".." is refused even where it
    // would stay beneath the root.
    if (components[index] == "..") return failWith(EXDEV);
    // The right side is opened before the assignment closes the previous directory, so `current`
    // is still valid during the call.
    directory = FileDescriptor(::openat(current, components[index].c_str(),
                                        O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.isOpen()) return failWith(errno == ELOOP ? EXDEV : errno);
    current = directory.get();
  }
  if (components.back() == "..") return failWith(EXDEV);
  FileDescriptor opened(
      ::openat(current, components.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!opened.isOpen() && errno == ELOOP) return failWith(EXDEV);
  return opened;
}

FileDescriptor openBeneath(int root, const std::string& relative, int flags, mode_t mode) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  // The kernel applies these rules during the lookup itself. Links that stay beneath the root are
  // followed, unlike in walkBeneath, while one that leaves it fails with EXDEV.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // openat2 does not accept an empty path, so the root itself is named ".".
  const auto path = relative.empty() ? std::string(".") : relative;
  const long opened = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  if (opened >= 0) return FileDescriptor(static_cast<int>(opened));
  // Only a kernel without openat2 leads to the walk. Any other error is an answer about this path
  // and must not be tried again under different rules.
  if (errno != ENOSYS) return {};
#endif
  return walkBeneath(root, relative, flags, mode);
}

// Whether `root` keeps anything beneath it from the caller: where it keeps nothing, a path that
// stays beneath it needs no further look.
bool keepsAnything(const BeneathPath::Root& root) {
  return !root.hidden.empty() || !root.readOnly.empty() || !root.closed.empty();
}

// The added slash keeps "/a/bc" from counting as within "/a/b".
bool isWithin(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  return path == folder || path.starts_with(folder.ends_with('/') ? folder : folder + "/");
}

// O_RDONLY is zero on Linux and has no bit to test. O_CREAT and O_TRUNC count because they alter
// the disk whatever the access mode.
bool mayChange(int flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// Where an open item is now, links resolved; empty when the system cannot tell.
std::string realPathOf(int descriptor) {
  const auto path = platform::pathOfOpenFile(descriptor);
  return path ? path->string() : std::string();
}

// Both as given and with links resolved: an item is found by its real path.
std::vector<std::string> spellingsOf(const std::vector<std::string>& paths) {
  std::vector<std::string> spellings;
  for (const auto& path : paths) {
    // lexically_normal keeps a trailing slash, but the real path of a folder has none: left as
    // "/a/b/", the entry would not match "/a/b" itself.
    auto normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
    std::error_code error;
    // The part of the path that exists is resolved and the rest appended, so an entry need not
    // exist yet. Links are resolved once, at construction.
    auto resolved = std::filesystem::weakly_canonical(normal, error).string();
    spellings.push_back(normal);
    if (!error && resolved != normal) spellings.push_back(std::move(resolved));
  }
  return spellings;
}

}  // namespace

BeneathPath::BeneathPath(std::vector<std::string> roots) {
  for (auto& root : roots) roots_.push_back({std::move(root), {}, {}, {}});
}

BeneathPath::BeneathPath(std::vector<Root> roots) : roots_(std::move(roots)) {
  for (auto& root : roots_) {
    root.hidden = spellingsOf(root.hidden);
    root.readOnly = spellingsOf(root.readOnly);
    root.closed = spellingsOf(root.closed);
  }
}

// Works on text alone and picks the longest matching root. With roots "/w" and "/w/sub",
// "/w/sub/f" gives "/w/sub" and "f", while "/w/../etc" becomes "/etc" and matches neither. An
// empty relative part means the root itself.
BeneathPath::Located BeneathPath::locate(const std::string& path) const {
  const auto normal = std::filesystem::path(path).lexically_normal().string();
  Located deepest;
  for (const auto& root : roots_) {
    if (deepest.root != nullptr && root.path.size() <= deepest.root->path.size()) continue;
    if (normal == root.path || normal == root.path + "/") {
      deepest = {&root, {}};
      continue;
    }
    const auto prefix = root.path.ends_with('/') ? root.path : root.path + "/";
    if (normal.starts_with(prefix)) deepest = {&root, normal.substr(prefix.size())};
  }
  return deepest;
}

// Returns 0 when allowed, otherwise an error number. Hidden entries are tested first, so they
// answer EXDEV, like a path outside the root, even when also read-only.
int BeneathPath::refusalFor(const Root& root, const std::string& realPath, Intent intent) {
  if (!keepsAnything(root)) return 0;
  // The lists cannot be checked without a real path, so an unknown one is refused.
  if (realPath.empty()) return EXDEV;
  for (const auto& hidden : root.hidden) {
    if (isWithin(realPath, hidden)) return EXDEV;
  }
  if (intent == Intent::read) return 0;
  for (const auto& readOnly : root.readOnly) {
    if (isWithin(realPath, readOnly)) return EROFS;
  }
  return 0;
}

int BeneathPath::refusalInside(const Root& root, int directory, const std::string& name,
                               bool& isClosed) {
  isClosed = false;
  if (!keepsAnything(root)) return 0;
  const auto folder = realPathOf(directory);
  if (folder.empty()) return EXDEV;
  // Equality, not isWithin: closing a folder covers its direct entries, not those of its
  // subfolders.
  isClosed = std::find(root.closed.begin(), root.closed.end(), folder) != root.closed.end();
  // The item may not exist yet, so its path is the folder's real path joined with the name.
  return refusalFor(root, folder == "/" ? "/" + name : folder + "/" + name, Intent::change);
}

FileDescriptor BeneathPath::open(const std::string& path, int flags, mode_t mode) const {
  const auto located = locate(path);
  if (located.root == nullptr) return failWith(EXDEV);
  const Root& root = *located.root;
  const bool isChange = mayChange(flags);
  // A change is checked before it is made: afterwards, a file would already be made or cut.
  if (isChange && keepsAnything(root)) {
    if (located.relative.empty()) return failWith(EROFS);
    // openParent calls back into open, but with flags that mayChange does not count, so the
    // recursion stops there.
    auto parent = openParent(path, Change::contents);
    if (!parent.directory.isOpen()) return {};
    if (!parent.isClosed || (flags & O_CREAT) == 0) {
      // Only this name in this folder was checked. Following a link would reach an item that was
      // not, and using the descriptor keeps a folder renamed meanwhile from redirecting the call.
      return FileDescriptor(::openat(parent.directory.get(), parent.name.c_str(),
                                     flags | O_NOFOLLOW | O_CLOEXEC, mode));
    }
    // In a closed folder only an item that is there already is opened; none is made.
    if ((flags & O_EXCL) != 0) return failWith(EROFS);
    // Dropping O_CREAT lets the open itself find out whether the item exists, with no gap between
    // a test and the use.
    FileDescriptor existing(::openat(parent.directory.get(), parent.name.c_str(),
                                     (flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC));
    if (!existing.isOpen() && errno == ENOENT) return failWith(EROFS);
    return existing;
  }
  const FileDescriptor rootDirectory(::open(root.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!rootDirectory.isOpen()) return {};
  auto opened = openBeneath(rootDirectory.get(), located.relative, flags, mode);
  if (!opened.isOpen()) return opened;
  // A link inside the root may lead to a hidden item, so the check looks at what was actually
  // opened.
  if (const int refusal = refusalFor(root, realPathOf(opened.get()), Intent::read); refusal != 0) {
    return failWith(refusal);
  }
  return opened;
}

// Splits off the last name for calls that take a folder descriptor and a name: with root "/w",
// "/w/a/b/" gives the folder "/w/a" and "b". The root itself is refused, as its parent lies
// outside.
BeneathPath::Parent BeneathPath::openParent(const std::string& path, Change change) const {
  const auto located = locate(path);
  if (located.root == nullptr || located.relative.empty()) return {failWith(EXDEV), {}};
  auto relative = located.relative;
  while (relative.ends_with('/')) relative.pop_back();
  const auto slash = relative.rfind('/');
  auto name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (name == "..") return {failWith(EXDEV), {}};
  const auto parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  // Going through open puts the parent under the same confinement and hidden checks. An empty
  // `parent` gives "/w/", which locate takes as the root.
  auto directory = open(located.root->path + "/" + parent, O_PATH | O_DIRECTORY);
  if (!directory.isOpen()) return {std::move(directory), std::move(name)};
  bool isClosed = false;
  if (const int refusal = refusalInside(*located.root, directory.get(), name, isClosed);
      refusal != 0) {
    return {failWith(refusal), std::move(name)};
  }
  // A change of name is refused here; for a change of contents the flag is handed back and the
  // caller decides.
  if (isClosed && change == Change::name) return {failWith(EROFS), std::move(name), isClosed};
  return {std::move(directory), std::move(name), isClosed};
}

int BeneathPath::createDirectories(const std::string& path) const {
  const auto located = locate(path);
  if (located.root == nullptr) return EXDEV;
  FileDescriptor directory(
      ::open(located.root->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory.isOpen()) return errno;
  for (const auto& component : componentsOf(located.relative)) {
    if (component == "..") return EXDEV;
    bool isClosed = false;
    // Each level is checked before it is made, and nothing is undone: a refusal at the third
    // component leaves the first two in place.
    if (const int refusal = refusalInside(*located.root, directory.get(), component, isClosed);
        refusal != 0) {
      return refusal;
    }
    // A closed folder's own folders are entered, never made.
    if (!isClosed && ::mkdirat(directory.get(), component.c_str(), kBeneathDirectoryMode) != 0 &&
        errno != EEXIST) {
      return errno;
    }
    // mkdirat also reports EEXIST for a file or a link, so this open is what proves the component
    // is a real directory.
    FileDescriptor next(::openat(directory.get(), component.c_str(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.isOpen()) {
      if (errno == ELOOP || errno == ENOTDIR) return EXDEV;
      return isClosed && errno == ENOENT ? EROFS : errno;
    }
    directory = std::move(next);
  }
  return 0;
}

}  // namespace brivel::agent
