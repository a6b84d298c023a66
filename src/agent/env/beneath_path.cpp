#include "agent/env/beneath_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <utility>

#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

namespace brivel::agent {
namespace {

using platform::FileDescriptor;

constexpr mode_t kBeneathDirectoryMode = 0777;

FileDescriptor failWith(int errorNumber) {
  errno = errorNumber;
  return {};
}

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
    if (components[index] == "..") return failWith(EXDEV);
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
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const auto path = relative.empty() ? std::string(".") : relative;
  const long opened = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  if (opened >= 0) return FileDescriptor(static_cast<int>(opened));
  if (errno != ENOSYS) return {};
#endif
  return walkBeneath(root, relative, flags, mode);
}

}  // namespace

BeneathPath::BeneathPath(std::vector<std::string> roots) : roots_(std::move(roots)) {}

BeneathPath::Located BeneathPath::locate(const std::string& path) const {
  const auto normal = std::filesystem::path(path).lexically_normal().string();
  for (const auto& root : roots_) {
    if (normal == root || normal == root + "/") return {&root, {}};
    const auto prefix = root.ends_with('/') ? root : root + "/";
    if (normal.starts_with(prefix)) return {&root, normal.substr(prefix.size())};
  }
  return {};
}

FileDescriptor BeneathPath::open(const std::string& path, int flags, mode_t mode) const {
  const auto located = locate(path);
  if (located.root == nullptr) return failWith(EXDEV);
  const FileDescriptor root(::open(located.root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.isOpen()) return {};
  return openBeneath(root.get(), located.relative, flags, mode);
}

BeneathPath::Parent BeneathPath::openParent(const std::string& path) const {
  const auto located = locate(path);
  if (located.root == nullptr || located.relative.empty()) return {failWith(EXDEV), {}};
  auto relative = located.relative;
  while (relative.ends_with('/')) relative.pop_back();
  const auto slash = relative.rfind('/');
  auto name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (name == "..") return {failWith(EXDEV), {}};
  const auto parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  return {open(*located.root + "/" + parent, O_PATH | O_DIRECTORY), std::move(name)};
}

int BeneathPath::createDirectories(const std::string& path) const {
  const auto located = locate(path);
  if (located.root == nullptr) return EXDEV;
  FileDescriptor directory(::open(located.root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory.isOpen()) return errno;
  for (const auto& component : componentsOf(located.relative)) {
    if (component == "..") return EXDEV;
    if (::mkdirat(directory.get(), component.c_str(), kBeneathDirectoryMode) != 0 && errno != EEXIST) {
      return errno;
    }
    FileDescriptor next(::openat(directory.get(), component.c_str(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.isOpen()) return errno == ELOOP || errno == ENOTDIR ? EXDEV : errno;
    directory = std::move(next);
  }
  return 0;
}

}  // namespace brivel::agent
