#include "agent/session/agent_history_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "platform/file/descriptor_io.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/file/file_links_and_size.hpp"
#include "platform/file/file_lock.hpp"
#include "platform/file/private_directory.hpp"

namespace brivel::agent::history_files {
namespace {

[[noreturn]] void throwSystemError(const char* operation, const std::filesystem::path& path,
                                   int error) {
  throw std::filesystem::filesystem_error(operation, path,
                                          std::error_code(error, std::generic_category()));
}

using platform::FileDescriptor;

FileDescriptor openFile(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) throwSystemError("open", path, errno);
  return FileDescriptor(descriptor);
}

struct OpenedFile {
  FileDescriptor file;
  std::size_t size = 0;
};

// The regular file at `path`, open for reading, with its size; nothing when no file is there.
// Refused as readFileIfExists refuses: anything but a regular file without waiting for it, and
// a file of more than `maxBytes`.
std::optional<OpenedFile> openRegularFile(const std::filesystem::path& path,
                                          std::size_t maxBytes) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.isOpen()) {
    if (errno == ENOENT) return std::nullopt;
    throwSystemError("open", path, errno);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throwSystemError("fstat", path, errno);
  if (!S_ISREG(status.st_mode)) {
    throw std::filesystem::filesystem_error("open", path, platform::notARegularFileError());
  }
  if (static_cast<uintmax_t>(status.st_size) > maxBytes) throwSystemError("read", path, EFBIG);
  return OpenedFile{std::move(file), static_cast<std::size_t>(status.st_size)};
}

void syncFile(int descriptor, const std::filesystem::path& path) {
  if (::fsync(descriptor) != 0) throwSystemError("fsync", path, errno);
}

}  // namespace

std::optional<platform::FilePages> mapReplacedFile(const std::filesystem::path& path) {
  // Mapped: a copy of a document of many megabytes would first fault in and zero as many fresh
  // pages, which costs more than reading it.
  auto opened = openRegularFile(path, kMaxStoredFileBytes);
  if (!opened) return std::nullopt;
  try {
    auto pages = platform::FilePages::readWhole(std::move(opened->file), opened->size, 0);
    // The last page, which the file fills only in part, is copied.
    while (pages.readMore(pages.view().size())) {
    }
    return pages;
  } catch (const std::system_error& error) {
    throwSystemError("read", path, error.code().value());
  }
}

std::optional<std::string> readLinesInBlocks(
    const std::filesystem::path& path, std::size_t maxBytes,
    const std::function<void(std::string_view)>& takeLines) {
  // Small enough to stay in cache and be faulted in once; a line longer than a block grows it.
  constexpr std::size_t kBlockBytes = 64 * 1024;
  auto opened = openRegularFile(path, maxBytes);
  if (!opened) return std::nullopt;
  const auto& file = opened->file;
  std::string block;
  std::size_t total = 0;
  while (true) {
    const auto kept = block.size();
    block.resize(kept + kBlockBytes);
    ssize_t count = 0;
    do {
      count = ::read(file.get(), block.data() + kept, kBlockBytes);
    } while (count < 0 && errno == EINTR);
    if (count < 0) throwSystemError("read", path, errno);
    block.resize(kept + static_cast<std::size_t>(count));
    total += static_cast<std::size_t>(count);
    // The file may have grown since its size was taken: the limit holds for what is read.
    if (total > maxBytes) throwSystemError("read", path, EFBIG);
    if (count == 0) return block;
    // Only the bytes just read: a long run without a line feed is looked through once.
    const auto found = std::string_view(block).substr(kept).rfind('\n');
    if (found == std::string_view::npos) continue;
    const auto lastLineFeed = kept + found;
    takeLines(std::string_view(block).substr(0, lastLineFeed + 1));
    block.erase(0, lastLineFeed + 1);
  }
}

void narrowPrivateDirectory(const std::filesystem::path& directory) noexcept {
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
  if ((status.st_mode & 077) == 0 || status.st_uid != ::geteuid()) return;
  if (::chmod(directory.c_str(), 0700) != 0) return;
  // Files made in a directory this wide were made as wide.
  std::error_code error;
  for (std::filesystem::directory_iterator item(directory, error), end; !error && item != end;
       item.increment(error)) {
    struct stat itemStatus {};
    if (::lstat(item->path().c_str(), &itemStatus) == 0 && S_ISREG(itemStatus.st_mode) &&
        (itemStatus.st_mode & 077) != 0) {
      (void)::chmod(item->path().c_str(), kPrivateFileMode);
    }
  }
}

void preparePrivateDirectory(const std::filesystem::path& directory) {
  if (!platform::createMissingPrivateDirectory(directory)) narrowPrivateDirectory(directory);
}

void createEmptyFile(const std::filesystem::path& path) {
  (void)openFile(path, O_WRONLY | O_CREAT | O_TRUNC, kPrivateFileMode);
}

uint64_t appendBytes(const std::filesystem::path& path, std::string_view bytes) {
  const auto end = appendBytesIfLinked(openForAppending(path), path, bytes);
  // Only a removal between the open and the append leaves the file without a name.
  if (!end) throwSystemError("open", path, ENOENT);
  return *end;
}

FileDescriptor openForAppending(const std::filesystem::path& path) {
  // No O_CREAT: a segment that has gone missing is an error, never silently re-created.
  return openFile(path, O_WRONLY);
}

std::optional<uint64_t> appendBytesIfLinked(const FileDescriptor& file,
                                            const std::filesystem::path& path,
                                            std::string_view bytes) {
  const auto status = platform::FileLinksAndSize::of(file.get());
  if (!status) throwSystemError("stat", path, errno);
  if (status->linkCount == 0) return std::nullopt;
  const auto end = status->size;
  try {
    platform::writeAllAt(file.get(), bytes, end);
  } catch (const std::system_error& error) {
    // Best effort: the write's own error is the one the caller needs to see.
    if (::ftruncate(file.get(), static_cast<off_t>(end)) != 0) {
    }
    throwSystemError("write", path, error.code().value());
  }
  return end;
}

std::string readRange(const std::filesystem::path& path, uint64_t offset, uint64_t length) {
  const auto handle = openFile(path, O_RDONLY);
  struct stat status {};
  if (::fstat(handle.get(), &status) != 0) throwSystemError("fstat", path, errno);
  const auto size = static_cast<uint64_t>(status.st_size);
  // Lengths come from a stored document: clamp them to the file so a damaged record can never
  // ask for a huge buffer.
  if (offset >= size) return {};
  const auto count = std::min(length, size - offset);
  std::string bytes(static_cast<std::size_t>(count), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto got = ::pread(handle.get(), bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throwSystemError("pread", path, errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

void truncateFile(const std::filesystem::path& path, uint64_t length) {
  const auto handle = openFile(path, O_WRONLY);
  if (::ftruncate(handle.get(), static_cast<off_t>(length)) != 0) {
    throwSystemError("ftruncate", path, errno);
  }
  syncFile(handle.get(), path);
}

std::optional<uint64_t> fileLength(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throwSystemError("stat", path, errno);
  }
  return static_cast<uint64_t>(status.st_size);
}

std::vector<std::string> fileNames(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(directory)) {
    std::error_code error;
    if (item.is_regular_file(error)) names.push_back(item.path().filename().string());
  }
  return names;
}

FileDescriptor openDirectory(const std::filesystem::path& directory) {
  return openFile(directory, O_RDONLY | O_DIRECTORY);
}

bool tryLockExclusive(const FileDescriptor& handle, const std::filesystem::path& path) {
  return platform::tryLockExclusive(handle, path);
}

}  // namespace brivel::agent::history_files
