#include "agent/harness/event_log_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/file/descriptor_io.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/file/file_links_and_size.hpp"
#include "platform/file/file_pages.hpp"
#include "platform/file/private_directory.hpp"

namespace brivel::agent::event_log_files {
namespace {

using platform::FileDescriptor;

// How far back a torn tail is searched for per read; lines can be megabytes long.
constexpr std::size_t kEventLogTailChunkBytes = 64 * 1024;

[[noreturn]] void throwEventLogFileError(const char* operation, const std::filesystem::path& path,
                                         int error) {
  throw std::filesystem::filesystem_error(operation, path,
                                          std::error_code(error, std::generic_category()));
}

// Opened without blocking, since opening a FIFO waits for its other end; statOpenEventLogFile
// then refuses anything but a regular file and restores blocking.
int openWithoutBlocking(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

FileDescriptor openEventLogFile(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  const int descriptor = openWithoutBlocking(path, flags, mode);
  if (descriptor < 0) throwEventLogFileError("open", path, errno);
  return FileDescriptor(descriptor);
}

struct stat statOpenEventLogFile(int descriptor, const std::filesystem::path& path) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) throwEventLogFileError("fstat", path, errno);
  if (!S_ISREG(status.st_mode)) {
    throw std::filesystem::filesystem_error("open", path, platform::notARegularFileError());
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throwEventLogFileError("fcntl", path, errno);
  }
  return status;
}

// The byte at `offset`, which lies inside the file.
char byteAt(int descriptor, off_t offset, const std::filesystem::path& path) {
  char byte = 0;
  for (;;) {
    const auto got = ::pread(descriptor, &byte, 1, offset);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    throwEventLogFileError("pread", path, got < 0 ? errno : EIO);
  }
}

// The length of the file up to and including its last line feed.
off_t completeLength(int descriptor, off_t size, const std::filesystem::path& path) {
  if (size == 0) return 0;
  // A file nearly always ends with a whole line: its last byte says so, where reading a whole
  // chunk for every append would cost as much as the append itself.
  if (byteAt(descriptor, size - 1, path) == '\n') return size;
  std::string chunk;
  auto end = size - 1;
  while (end > 0) {
    const auto length = std::min<off_t>(end, static_cast<off_t>(kEventLogTailChunkBytes));
    chunk.resize(static_cast<std::size_t>(length));
    const auto start = end - length;
    const auto got = ::pread(descriptor, chunk.data(), chunk.size(), start);
    if (got < 0) {
      if (errno == EINTR) continue;
      throwEventLogFileError("pread", path, errno);
    }
    if (got != length) throwEventLogFileError("pread", path, EIO);
    const auto lineFeed = chunk.rfind('\n');
    if (lineFeed != std::string::npos) return start + static_cast<off_t>(lineFeed) + 1;
    end = start;
  }
  return 0;
}

// Reads a stored file with `read(file, size)`: nothing when no file has the name.
template <class Read>
auto readWhole(const std::filesystem::path& path, const Read& read)
    -> std::optional<decltype(read(std::declval<FileDescriptor&>(), std::size_t{}))> {
  const int descriptor = openWithoutBlocking(path, O_RDONLY);
  if (descriptor < 0 && errno == ENOENT) return std::nullopt;
  if (descriptor < 0) throwEventLogFileError("open", path, errno);
  FileDescriptor handle(descriptor);
  const auto status = statOpenEventLogFile(handle.get(), path);
  if (static_cast<uint64_t>(status.st_size) > kMaxEventLogFileBytes) {
    throwEventLogFileError("read", path, EFBIG);
  }
  try {
    return read(handle, static_cast<std::size_t>(status.st_size));
  } catch (const std::system_error& error) {
    throwEventLogFileError("read", path, error.code().value());
  }
}

// Fills `bytes` from `offset` of the file in one read, so that lines are taken whole or not at
// all; fewer when the file ends sooner.
std::size_t readAt(const FileDescriptor& file, std::string& bytes, std::size_t offset) {
  ssize_t count = 0;
  do {
    count = ::pread(file.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw std::system_error(errno, std::generic_category(), "pread");
  return static_cast<std::size_t>(count);
}

// Cuts a tail to its complete lines: a last piece without its line feed is a line still being
// written or torn by a crash, and the first piece of a tail that does not start the file may be
// the end of a longer line, kept for reading further back.
void cutToCompleteLines(FileTail& tail) {
  const auto lastLineFeed = tail.bytes.rfind('\n');
  tail.bytes.resize(lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1);
  tail.isWholeFile = tail.offset == 0;
  if (tail.isWholeFile) return;
  const auto firstLineFeed = tail.bytes.find('\n');
  const auto cut = firstLineFeed == std::string::npos ? tail.bytes.size() : firstLineFeed + 1;
  tail.cutLineEnd.assign(tail.bytes, 0, cut);
  tail.bytes.erase(0, cut);
  tail.offset += cut;
}

}  // namespace

bool isLowercaseUuid(std::string_view text) {
  constexpr std::size_t kUuidLength = 36;
  if (text.size() != kUuidLength) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto character = text[index];
    if (index == 8 || index == 13 || index == 18 || index == 23) {
      if (character != '-') return false;
    } else if (!((character >= '0' && character <= '9') ||
                 (character >= 'a' && character <= 'f'))) {
      return false;
    }
  }
  return true;
}

void preparePrivateDirectory(const std::filesystem::path& directory) {
  if (directory.has_parent_path()) {
    (void)platform::createMissingPrivateDirectory(directory.parent_path());
  }
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    throwEventLogFileError("mkdir", directory, errno);
  }
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) throwEventLogFileError("lstat", directory, errno);
  if (S_ISLNK(status.st_mode)) throwEventLogFileError("open directory", directory, ELOOP);
  if (!S_ISDIR(status.st_mode)) throwEventLogFileError("open directory", directory, ENOTDIR);
  if (status.st_uid != ::geteuid()) throwEventLogFileError("open directory", directory, EPERM);
  if ((status.st_mode & 077) != 0 && ::chmod(directory.c_str(), 0700) != 0) {
    throwEventLogFileError("chmod", directory, errno);
  }
}

void createNewFile(const std::filesystem::path& path) {
  (void)openEventLogFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
}

void removeFileQuietly(const std::filesystem::path& path) noexcept {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

uint64_t appendLine(const std::filesystem::path& path, std::string_view line) {
  const auto start = appendLineIfLinked(openForAppending(path), path, line, std::nullopt);
  // Only a removal between the open and the append leaves the file without a name.
  if (!start) throwEventLogFileError("open", path, ENOENT);
  return *start;
}

FileDescriptor openForAppending(const std::filesystem::path& path) {
  // No O_CREAT: a segment that has gone missing is an error, never silently re-created.
  auto handle = openEventLogFile(path, O_RDWR);
  (void)statOpenEventLogFile(handle.get(), path);
  return handle;
}

std::optional<uint64_t> appendLineIfLinked(const FileDescriptor& file,
                                           const std::filesystem::path& path,
                                           std::string_view line,
                                           std::optional<uint64_t> wholeUpTo) {
  const auto status = platform::FileLinksAndSize::of(file.get());
  if (!status) throwEventLogFileError("stat", path, errno);
  if (status->linkCount == 0) return std::nullopt;
  const auto size = static_cast<off_t>(status->size);
  const auto start =
      wholeUpTo && status->size == *wholeUpTo ? size : completeLength(file.get(), size, path);
  if (start != size && ::ftruncate(file.get(), start) != 0) {
    throwEventLogFileError("ftruncate", path, errno);
  }
  try {
    platform::writeAllAt(file.get(), line, static_cast<uint64_t>(start));
  } catch (const std::system_error& error) {
    // Best effort: the write's own error is the one the caller needs to see.
    if (::ftruncate(file.get(), start) != 0) {
    }
    throwEventLogFileError("write", path, error.code().value());
  }
  return static_cast<uint64_t>(start);
}

void truncateFile(const std::filesystem::path& path, uint64_t length) {
  const auto handle = openEventLogFile(path, O_WRONLY);
  (void)statOpenEventLogFile(handle.get(), path);
  if (::ftruncate(handle.get(), static_cast<off_t>(length)) != 0) {
    throwEventLogFileError("ftruncate", path, errno);
  }
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  return readWhole(path, [](const FileDescriptor& file, std::size_t) {
    return platform::readAll(file.get(), kMaxEventLogFileBytes);
  });
}

std::optional<FileTail> readTail(const std::filesystem::path& path, std::size_t size) {
  return readWhole(path, [size](const FileDescriptor& file, std::size_t fileSize) {
    FileTail tail;
    tail.offset = fileSize > size ? fileSize - size : 0;
    tail.bytes.resize(fileSize - tail.offset);
    // A file cut since its size was taken ends sooner.
    tail.bytes.resize(readAt(file, tail.bytes, tail.offset));
    cutToCompleteLines(tail);
    return tail;
  });
}

std::optional<FileTail> readTailBefore(const std::filesystem::path& path, const FileTail& later,
                                       std::size_t size) {
  const auto read = readWhole(path, [&](const FileDescriptor& file, std::size_t fileSize) {
    std::optional<FileTail> tail;
    const auto end = later.offset - later.cutLineEnd.size();
    if (fileSize < later.offset + later.bytes.size()) return tail;
    tail.emplace();
    tail->offset = end > size ? end - size : 0;
    tail->bytes.resize(end - tail->offset);
    if (readAt(file, tail->bytes, tail->offset) != tail->bytes.size()) return decltype(tail)();
    tail->bytes += later.cutLineEnd;
    cutToCompleteLines(*tail);
    return tail;
  });
  return read ? std::move(*read) : std::nullopt;
}

bool forEachCompleteLine(const std::filesystem::path& path, bool mayBeCut,
                         const std::function<bool(std::size_t, std::string_view)>& visit) {
  // Only the footer is ever cut from a closed segment, when opening its successor fails.
  constexpr std::size_t kFooterBytes = 64 * 1024;
  // Pages behind the line being visited are given back a megabyte at a time.
  constexpr std::size_t kReleaseStep = 1024 * 1024;
  auto pages = readWhole(path, [mayBeCut](FileDescriptor& file, std::size_t size) {
    return platform::FilePages::read(std::move(file), size, mayBeCut ? size : kFooterBytes);
  });
  if (!pages) return false;
  std::size_t start = 0;
  std::size_t released = 0;
  for (auto bytes = pages->view();;) {
    const auto end = bytes.find('\n', start);
    if (end == std::string_view::npos) {
      // The line's bytes read so far are read again with the next ones: a torn line that a
      // writer cut off and replaced meanwhile must not start one that ends in its replacement.
      try {
        if (!pages->readMore(start)) return true;
      } catch (const std::system_error& error) {
        throwEventLogFileError("read", path, error.code().value());
      }
      bytes = pages->view();
      continue;
    }
    if (start - released >= kReleaseStep) {
      pages->releaseBefore(start);
      released = start;
    }
    auto line = bytes.substr(start, end - start);
    // A line zeroed with its line feed, as a power loss leaves blocks that were never written,
    // runs into the next one: the zeros are a line of their own, so the next is read whole.
    // JSON never holds a NUL byte, so no line the writer made starts with one.
    if (line.starts_with('\0')) {
      const auto zeros = std::min(line.find_first_not_of('\0'), line.size());
      if (!visit(start, line.substr(0, zeros))) return true;
      start += zeros;
      line.remove_prefix(zeros);
      if (line.empty()) {
        start = end + 1;
        continue;
      }
    }
    if (!visit(start, line)) return true;
    start = end + 1;
  }
}

void replaceFile(const std::filesystem::path& path, std::string_view bytes, bool isDurable) {
  // The atomic replacement follows a link by design; here a link is refused instead.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path))) {
    throwEventLogFileError("replace", path, ELOOP);
  }
  // An exact mode: a file an older version left wider is narrowed when it is next replaced.
  platform::replaceFileAtomically(path, bytes, {.exactMode = 0600, .isDurable = isDurable});
}

std::vector<std::string_view> completeLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto lineFeed = bytes.find('\n', start);
    if (lineFeed == std::string_view::npos) break;
    if (lineFeed > start) lines.push_back(bytes.substr(start, lineFeed - start));
    start = lineFeed + 1;
  }
  return lines;
}

}  // namespace brivel::agent::event_log_files
