// The file operations of PosixExecutionEnv; its commands and temporary items are in
// posix_execution_env.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "agent/env/counted_file_prefix.hpp"
#include "agent/env/file_error.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/env/text_line_collector.hpp"
#include "agent/errors/agent_error.hpp"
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
// Below this size a file is read through faster than threads can be started to count it.
constexpr int64_t kCountAheadMinBytes = 8 * 1'048'576;
constexpr std::string_view kNotRegularFile = "Not a regular file";
// Mode of a new file before the umask, as for any file a program creates.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewDirectoryMode = 0777;

[[noreturn]] void throwReadFailed(const std::string& path, int errorNumber) {
  throw AgentError::storage(StorageFailure::readFailed(path, std::strerror(errorNumber)));
}

[[noreturn]] void throwWriteFailed(const std::string& path, std::string reason) {
  throw AgentError::storage(StorageFailure::writeFailed(path, std::move(reason)));
}

[[noreturn]] void throwWriteFailed(const std::string& path, int errorNumber) {
  throwWriteFailed(path, std::strerror(errorNumber));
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

std::string PosixExecutionEnv::readBinaryFile(const std::string& path) const {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.isOpen()) throwReadFailed(path, errno);
  try {
    return platform::readAll(file.get());
  } catch (const std::system_error& error) {
    throwReadFailed(path, error.code().value());
  }
}

TextFileLines PosixExecutionEnv::readTextLines(const std::string& path,
                                               const TextLineWindow& window) const {
  // Without O_NONBLOCK, opening a pipe with no writer would wait for one.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
      const auto prefix = CountedFilePrefix::countBeforeLineFeed(
          file.get(), static_cast<int64_t>(status.st_size), window.firstLine - 1);
      collector.skipCountedPrefix(prefix);
      offset = prefix.byteCount;
    } catch (const std::system_error& error) {
      throwReadFailed(path, error.code().value());
    }
  }
  std::string buffer(kLineReadBufferBytes, '\0');
  while (true) {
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
  try {
    platform::replaceFileAtomically(path, content, {.newFileMode = kNewFileMode});
  } catch (const std::filesystem::filesystem_error& error) {
    throwWriteFailed(path, error.code().value());
  }
}

void PosixExecutionEnv::appendFile(const std::string& path, std::string_view content) const {
  if (!exists(path)) {
    writeFile(path, content);
    return;
  }
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!file.isOpen()) throwWriteFailed(path, errno);
  try {
    platform::writeAll(file.get(), content);
  } catch (const std::system_error& error) {
    throwWriteFailed(path, error.code().value());
  }
  if (!file.close()) throwWriteFailed(path, errno);
}

FileInfo PosixExecutionEnv::fileInfo(const std::string& path) const {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw FileError::fromErrno(errno, path);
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
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
  if (!directory) throw FileError::fromErrno(errno, path);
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
  for (const auto& name : names) entries.push_back(fileInfo(joinPath(path, name)));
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
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

void PosixExecutionEnv::createDir(const std::string& path, bool recursive) const {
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

}  // namespace brivel::agent
