// The file operations of PosixExecutionEnv; its commands and temporary items are in
// posix_execution_env.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/env/beneath_path.hpp"
#include "agent/env/counted_file_prefix.hpp"
#include "agent/env/file_error.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/env/text_line_collector.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/file/descriptor_io.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/process/output_chunker.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

using platform::FileDescriptor;

// Large enough that system calls cost little next to the line scan, small enough to stay in
// the cache between the read and the scan.
constexpr std::size_t kLineReadBufferBytes = 256 * 1024;
// Between two looks at the cancellation signal while a whole file is read.
constexpr std::size_t kWholeReadChunkBytes = 1024 * 1024;
// Below this size a file is read through faster than threads can be started to count it.
constexpr int64_t kCountAheadMinBytes = 8 * 1'048'576;
constexpr std::string_view kNotRegularFile = "Not a regular file";
// Mode of a new file before the umask, as for any file a program creates.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewDirectoryMode = 0777;

// Only a confined lookup fails with EXDEV (see BeneathPath); the system's words for it would
// say nothing useful.
std::string describeFailure(int errorNumber) {
  if (errorNumber == EXDEV) return std::string(BeneathPath::kOutsideMessage);
  return std::strerror(errorNumber);
}

// A confined change fails with EROFS where the sandbox keeps an item or a folder's names from
// changes (see BeneathPath).
std::string describeConfinedFailure(int errorNumber) {
  if (errorNumber == EROFS) return std::string(BeneathPath::kKeptMessage);
  return describeFailure(errorNumber);
}

[[noreturn]] void throwReadFailed(const std::string& path, int errorNumber) {
  throw AgentError::storage(StorageFailure::readFailed(path, describeFailure(errorNumber)));
}

[[noreturn]] void throwWriteFailed(const std::string& path, std::string reason) {
  throw AgentError::storage(StorageFailure::writeFailed(path, std::move(reason)));
}

[[noreturn]] void throwWriteFailed(const std::string& path, int errorNumber) {
  throwWriteFailed(path, describeFailure(errorNumber));
}

FileError fileFailure(int errorNumber, const std::string& path) {
  if (errorNumber == EXDEV) {
    return FileError(FileError::Code::permissionDenied, path, describeFailure(errorNumber));
  }
  return FileError::fromErrno(errorNumber, path);
}

// A closed folder takes no new name, and a command's sandbox shows each file there as the file
// itself: replaced through a temporary name, it would part from what the session's commands
// see and write. So it is written in place, as a command writes it; its new size is taken on
// the disk first (where the file system can), so that a full disk fails the write while the
// file is still whole.
void writeInPlace(const std::string& path, int directory, const std::string& name,
                  std::string_view content) {
  FileDescriptor file(::openat(directory, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.isOpen()) {
    throwWriteFailed(path, describeConfinedFailure(errno == ENOENT ? EROFS : errno));
  }
#ifdef __linux__
  if (!content.empty() &&
      ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size())) != 0 &&
      errno != EOPNOTSUPP) {
    throwWriteFailed(path, errno);
  }
#endif
  try {
    platform::writeAll(file.get(), content);
  } catch (const std::system_error& error) {
    throwWriteFailed(path, error.code().value());
  }
  if (::ftruncate(file.get(), static_cast<off_t>(content.size())) != 0 ||
      ::fsync(file.get()) != 0 || !file.close()) {
    throwWriteFailed(path, errno);
  }
}

std::string temporaryNameFor(const std::string& name) {
  std::random_device random;
  return fmt::format(".{}.{:08x}{:08x}.tmp", name, random(), random());
}

struct DirectoryCloser {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

std::string lenientUtf8(std::string bytes) {
  if (platform::isValidUtf8(bytes)) return bytes;
  std::string text;
  text.reserve(bytes.size());
  platform::OutputChunker decoder;
  const auto collect = [&](std::string_view chunk) { text.append(chunk); };
  decoder.append(bytes, collect);
  decoder.finish(collect);
  return text;
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string lastPathComponent(const std::string& path) {
  const auto trimmed = withoutTrailingSlashes(path);
  if (trimmed == "/") return trimmed;
  const auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  auto joined = withoutTrailingSlashes(directory);
  if (joined != "/") joined += '/';
  return joined + name;
}

int64_t modificationMs(const struct stat& status) {
#ifdef __APPLE__
  const auto& time = status.st_mtimespec;
#else
  const auto& time = status.st_mtim;
#endif
  return static_cast<int64_t>(time.tv_sec) * 1000 + static_cast<int64_t>(time.tv_nsec) / 1'000'000;
}


}  // namespace

FileDescriptor PosixExecutionEnv::openItem(const std::string& path, int flags, mode_t mode) const {
  if (beneath_) return beneath_->open(path, flags, mode);
  return FileDescriptor(::open(path.c_str(), flags | O_CLOEXEC, mode));
}

std::string PosixExecutionEnv::readBinaryFile(const std::string& path) const {
  FileDescriptor file = openItem(path, O_RDONLY);
  if (!file.isOpen()) throwReadFailed(path, errno);
  try {
    return platform::readAll(file.get());
  } catch (const std::system_error& error) {
    throwReadFailed(path, error.code().value());
  }
}

CappedFileContents PosixExecutionEnv::readRegularFile(
    const std::string& path, int64_t maxBytes,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  // Without O_NONBLOCK, opening a pipe with no writer would wait for one.
  FileDescriptor file = openItem(path, O_RDONLY | O_NONBLOCK);
  if (!file.isOpen()) throwReadFailed(path, errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throwReadFailed(path, errno);
  if (!S_ISREG(status.st_mode)) {
    throw AgentError::storage(StorageFailure::readFailed(path, std::string(kNotRegularFile)));
  }
  CappedFileContents contents{.size = static_cast<int64_t>(status.st_size), .bytes = {}};
  if (contents.size > maxBytes) return contents;
  // The file may grow after the look: the read stops one byte past the cap, which tells.
  const auto cap = static_cast<std::size_t>(std::max<int64_t>(maxBytes, 0));
  std::string bytes(static_cast<std::size_t>(contents.size), '\0');
  std::size_t done = 0;
  while (true) {
    if (cancellation) cancellation->throwIfCancelled();
    if (done == bytes.size()) bytes.resize(std::min(cap + 1, done + kWholeReadChunkBytes));
    if (done == bytes.size()) break;
    const auto wanted = std::min(bytes.size() - done, kWholeReadChunkBytes);
    const auto count = ::read(file.get(), bytes.data() + done, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throwReadFailed(path, errno);
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  bytes.resize(done);
  contents.size = static_cast<int64_t>(done);
  if (done <= cap) contents.bytes = std::move(bytes);
  return contents;
}

TextFileLines PosixExecutionEnv::readTextLines(
    const std::string& path, const TextLineWindow& window,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  // Without O_NONBLOCK, opening a pipe with no writer would wait for one.
  FileDescriptor file = openItem(path, O_RDONLY | O_NONBLOCK);
  if (!file.isOpen()) throwReadFailed(path, errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throwReadFailed(path, errno);
  // Devices and pipes may never end; a directory fails at the read as with readTextFile.
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    throw AgentError::storage(StorageFailure::readFailed(path, std::string(kNotRegularFile)));
  }
#ifdef POSIX_FADV_SEQUENTIAL
  (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  TextLineCollector collector(window);
  int64_t offset = 0;
  if (S_ISREG(status.st_mode) && window.firstLine > 1 &&
      static_cast<int64_t>(status.st_size) >= kCountAheadMinBytes) {
    // A window far into a large file: the lines before it are counted on several threads.
    try {
      // No further than the window may start: the collector takes it from there.
      const auto counted = std::min(static_cast<int64_t>(status.st_size),
                                    std::max<int64_t>(window.maxBytesBefore, 0));
      const auto prefix = CountedFilePrefix::countBeforeLineFeed(file.get(), counted,
                                                                 window.firstLine - 1, cancellation);
      collector.skipCountedPrefix(prefix);
      offset = prefix.byteCount;
    } catch (const std::system_error& error) {
      throwReadFailed(path, error.code().value());
    }
  }
  std::string buffer(kLineReadBufferBytes, '\0');
  while (true) {
    if (cancellation) cancellation->throwIfCancelled();
    const auto count =
        ::pread(file.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throwReadFailed(path, errno);
    if (count == 0) break;
    offset += count;
    if (!collector.append(std::string_view(buffer.data(), static_cast<std::size_t>(count)))) break;
  }
  return collector.finish();
}

std::string PosixExecutionEnv::readTextFile(const std::string& path) const {
  return lenientUtf8(readBinaryFile(path));
}

void PosixExecutionEnv::writeFile(const std::string& path, std::string_view content) const {
  if (beneath_) {
    writeFileBeneath(path, content);
    return;
  }
  try {
    platform::replaceFileAtomically(path, content, {.newFileMode = kNewFileMode});
  } catch (const std::filesystem::filesystem_error& error) {
    throwWriteFailed(path, error.code().value());
  }
}

// Never through a final link: the files appended to hold command output, in a directory the
// command must not be able to point elsewhere.
void PosixExecutionEnv::appendFile(const std::string& path, std::string_view content) const {
  FileDescriptor file = openItem(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, kNewFileMode);
  if (!file.isOpen()) {
    const int errorNumber = errno;
    throwWriteFailed(
        path, beneath_ ? describeConfinedFailure(errorNumber) : describeFailure(errorNumber));
  }
  try {
    platform::writeAll(file.get(), content);
  } catch (const std::system_error& error) {
    throwWriteFailed(path, error.code().value());
  }
  if (!file.close()) throwWriteFailed(path, errno);
}

FileInfo PosixExecutionEnv::fileInfo(const std::string& path) const {
  struct stat status {};
  if (beneath_) {
    const auto item = beneath_->open(path, O_PATH | O_NOFOLLOW);
    if (!item.isOpen() || ::fstat(item.get(), &status) != 0) throw fileFailure(errno, path);
  } else if (::lstat(path.c_str(), &status) != 0) {
    throw FileError::fromErrno(errno, path);
  }
  FileInfo info;
  info.path = path;
  info.name = lastPathComponent(path);
  info.isDirectory = S_ISDIR(status.st_mode);
  info.isFile = S_ISREG(status.st_mode);
  info.isSymlink = S_ISLNK(status.st_mode);
  info.size = static_cast<int64_t>(status.st_size);
  info.modifiedAt = modificationMs(status);
  return info;
}

std::vector<FileInfo> PosixExecutionEnv::listDir(const std::string& path) const {
  FileDescriptor opened = openItem(path, O_RDONLY | O_DIRECTORY);
  if (!opened.isOpen()) throw fileFailure(errno, path);
  std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(opened.get()));
  if (!directory) throw FileError::fromErrno(errno, path);
  static_cast<void>(opened.release());
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) throw FileError::fromErrno(errno, path);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  directory.reset();

  std::vector<FileInfo> entries;
  entries.reserve(names.size());
  for (const auto& name : names) {
    const auto entry = joinPath(path, name);
    // A confined listing leaves out what it keeps from the session (a home folder's keys)
    // rather than failing as a whole.
    if (beneath_ && !beneath_->open(entry, O_PATH | O_NOFOLLOW).isOpen() && errno == EXDEV) {
      continue;
    }
    entries.push_back(fileInfo(entry));
  }
  return entries;
}

std::string PosixExecutionEnv::realPath(const std::string& path) const {
  namespace fs = std::filesystem;
  fs::path absolute(path);
  std::error_code error;
  if (absolute.is_relative()) {
    const auto base = fs::current_path(error);
    if (!error) absolute = base / absolute;
  }
  absolute = absolute.lexically_normal();
  // Resolves the links of the existing leading part and keeps the rest as it is.
  auto resolved = fs::weakly_canonical(absolute, error);
  if (!error) absolute = std::move(resolved);
  return withoutTrailingSlashes(absolute.string());
}

bool PosixExecutionEnv::exists(const std::string& path) const noexcept {
  if (beneath_) return beneath_->open(path, O_PATH).isOpen();
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

void PosixExecutionEnv::createDir(const std::string& path, bool recursive) const {
  if (beneath_ && recursive) {
    if (const int error = beneath_->createDirectories(path); error != 0) {
      throwWriteFailed(path, describeConfinedFailure(error));
    }
    return;
  }
  if (beneath_) {
    const auto parent = beneath_->openParent(path);
    if (!parent.directory.isOpen() ||
        ::mkdirat(parent.directory.get(), parent.name.c_str(), kNewDirectoryMode) != 0) {
      throwWriteFailed(path, describeConfinedFailure(errno));
    }
    return;
  }
  if (!recursive) {
    if (::mkdir(path.c_str(), kNewDirectoryMode) != 0) throwWriteFailed(path, errno);
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(withoutTrailingSlashes(path), error);
  if (error) throwWriteFailed(path, error.message());
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throwWriteFailed(path, errno);
  if (!S_ISDIR(status.st_mode)) throwWriteFailed(path, ENOTDIR);
}

void PosixExecutionEnv::remove(const std::string& path, bool recursive, bool force) const {
  if (beneath_) {
    removeBeneath(path, recursive, force);
    return;
  }
  struct stat status {};
  int errorNumber = 0;
  if (::lstat(path.c_str(), &status) != 0) {
    errorNumber = errno;
  } else if (S_ISDIR(status.st_mode) && recursive) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error && !force) throwWriteFailed(path, error.message());
    return;
  } else if (S_ISDIR(status.st_mode)) {
    // Without `recursive` only an empty directory goes; a tree is never taken by surprise.
    if (::rmdir(path.c_str()) != 0) errorNumber = errno;
  } else if (::unlink(path.c_str()) != 0) {
    errorNumber = errno;
  }
  if (errorNumber != 0 && !force) throwWriteFailed(path, errorNumber);
}

// The replaced file's directory is held open beneath its root from the check to the rename,
// so a command that swaps a folder for a link meanwhile cannot send the write elsewhere. A
// final link is refused rather than followed: its target is the command's choice.
void PosixExecutionEnv::writeFileBeneath(const std::string& path, std::string_view content) const {
  const auto parent = beneath_->openParent(path, BeneathPath::Change::contents);
  if (!parent.directory.isOpen()) throwWriteFailed(path, describeConfinedFailure(errno));
  const int directory = parent.directory.get();
  struct stat status {};
  std::optional<mode_t> keptMode;
  if (::fstatat(directory, parent.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) {
      throwWriteFailed(path, "a symbolic link: in the sandbox a file is written in place, "
                             "never through a link");
    }
    if (!S_ISREG(status.st_mode)) throwWriteFailed(path, std::string(kNotRegularFile));
    keptMode = status.st_mode & 07777;
  } else if (errno != ENOENT) {
    throwWriteFailed(path, errno);
  } else if (parent.isClosed) {
    throwWriteFailed(path, describeConfinedFailure(EROFS));
  }
  if (parent.isClosed) {
    writeInPlace(path, directory, parent.name, content);
    return;
  }
  const auto temporary = temporaryNameFor(parent.name);
  FileDescriptor file(::openat(directory, temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
  if (!file.isOpen()) throwWriteFailed(path, describeConfinedFailure(errno));
  int errorNumber = 0;
  try {
    platform::writeAll(file.get(), content);
  } catch (const std::system_error& error) {
    errorNumber = error.code().value();
  }
  if (errorNumber == 0 && keptMode && ::fchmod(file.get(), *keptMode) != 0) errorNumber = errno;
  if (errorNumber == 0 && ::fsync(file.get()) != 0) errorNumber = errno;
  if (errorNumber == 0 && !file.close()) errorNumber = errno;
  if (errorNumber == 0 &&
      ::renameat(directory, temporary.c_str(), directory, parent.name.c_str()) != 0) {
    errorNumber = errno;
  }
  if (errorNumber != 0) {
    ::unlinkat(directory, temporary.c_str(), 0);
    throwWriteFailed(path, describeConfinedFailure(errorNumber));
  }
}

void PosixExecutionEnv::removeBeneath(const std::string& path, bool recursive, bool force) const {
  const auto parent = beneath_->openParent(path);
  int errorNumber = parent.directory.isOpen() ? 0 : errno;
  struct stat status {};
  if (errorNumber == 0 &&
      ::fstatat(parent.directory.get(), parent.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    errorNumber = errno;
  }
  if (errorNumber == 0 && S_ISDIR(status.st_mode) && recursive) {
    if (!force) throwWriteFailed(path, "removing a whole folder is not available in the sandbox");
    return;
  }
  const int flags = errorNumber == 0 && S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0;
  if (errorNumber == 0 && ::unlinkat(parent.directory.get(), parent.name.c_str(), flags) != 0) {
    errorNumber = errno;
  }
  if (errorNumber != 0 && !force) throwWriteFailed(path, describeConfinedFailure(errorNumber));
}

}  // namespace brivel::agent
