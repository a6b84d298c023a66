/*
 * File primitives for stored history, built on POSIX calls that retry when a signal interrupts an
 * open, read or write and report other failures as filesystem_error. Whole documents are read at
 * once and replaced through a temporary file and a rename. Segments are created empty, grown by
 * synced appends, read by byte range and cut back by truncation. The offset an append returns is
 * what a later range read needs to find the same bytes.
 */
#include "agent/harness/session/agent_history_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

namespace brivel::agent::history_files {
namespace {

// Takes the error as a value, so that a caller can save errno before cleanup calls overwrite it.
[[noreturn]] void throwSystemError(const char* operation, const std::filesystem::path& path,
                                   int error) {
  throw std::filesystem::filesystem_error(operation, path,
                                          std::error_code(error, std::generic_category()));
}

/// Owns one descriptor; closing failures are ignored because every write that matters has
/// already been synced or reported.
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  // A copy would close the same descriptor twice, and the second close could hit an unrelated file
  // opened meanwhile under that number.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  [[nodiscard]] int get() const noexcept { return descriptor_; }

 private:
  int descriptor_;
};

// O_CLOEXEC keeps the descriptor from leaking into programs this process starts.
FileDescriptor openFile(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) throwSystemError("open", path, errno);
  return FileDescriptor(descriptor);
}

// A write may take only part of the bytes, so the loop goes on with what is left.
void writeAll(int descriptor, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const auto written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throwSystemError("write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void syncFile(int descriptor, const std::filesystem::path& path) {
  if (::fsync(descriptor) != 0) throwSystemError("fsync", path, errno);
}

// A rename is recorded in the directory, so syncing the file alone would not make its new name
// survive a power cut.
void syncDirectory(const std::filesystem::path& directory) {
  const auto handle = openFile(directory, O_RDONLY | O_DIRECTORY);
  syncFile(handle.get(), directory);
}

}  // namespace

// Absent only when the file does not exist; an empty file gives an empty string, and any other
// failure to open or read throws.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    if (errno == ENOENT) return std::nullopt;
    throwSystemError("open", path, errno);
  }
  const FileDescriptor handle(descriptor);
  std::string contents;
  struct stat status {};
  // The size is just a hint for the reservation: the loop reads to the end of the file, even if
  // fstat fails or the file grows meanwhile.
  if (::fstat(handle.get(), &status) == 0 && status.st_size > 0) {
    contents.reserve(static_cast<std::size_t>(status.st_size));
  }
  char buffer[1 << 16];
  while (true) {
    const auto count = ::read(handle.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      throwSystemError("read", path, errno);
    }
    if (count == 0) break;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  return contents;
}

void replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           bool isDurable) {
  const auto directory = path.parent_path();
  // The temporary file sits beside its target because a rename cannot cross file systems. For
  // "a/log.json" the pattern is "a/.log.json.XXXXXX", and mkstemp writes the chosen name back into
  // it.
  auto pattern = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) throwSystemError("mkstemp", pattern, errno);
  const std::filesystem::path temporary(pattern);
  try {
    const FileDescriptor handle(descriptor);
    // mkstemp makes the file 0600; documents keep the usual mode of the user's files.
    ::fchmod(handle.get(), 0644);
    writeAll(handle.get(), bytes, temporary);
    // The contents must reach the disk before the rename; otherwise a power cut could leave the
    // final name on an incomplete file.
    if (isDurable) syncFile(handle.get(), temporary);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, since the unlink may change errno.
    const auto error = errno;
    ::unlink(temporary.c_str());
    throwSystemError("rename", path, error);
  }
  // A failure here is thrown after the rename, so the new contents are already in place under
  // `path`.
  if (isDurable) syncDirectory(directory);
}

// A file that already exists is emptied, not kept.
void createEmptyFile(const std::filesystem::path& path) {
  const auto handle = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  syncFile(handle.get(), path);
}

// Returns the offset at which `bytes` begin: appending 30 bytes to a file of 120 returns 120, and
// readRange(path, 120, 30) gives them back. The end is looked up once and the write goes there
// without O_APPEND, so a file must have one writer at a time. On a failed write or sync the file
// is cut back to that end, so that no partial record stays behind.
uint64_t appendDurably(const std::filesystem::path& path, std::string_view bytes) {
  // No O_CREAT: a segment that has gone missing is an error, never silently re-created.
  const auto handle = openFile(path, O_WRONLY);
  const auto end = ::lseek(handle.get(), 0, SEEK_END);
  if (end < 0) throwSystemError("lseek", path, errno);
  try {
    writeAll(handle.get(), bytes, path);
    syncFile(handle.get(), path);
  } catch (...) {
    // Best effort: the write's own error is the one the caller needs to see.
    if (::ftruncate(handle.get(), end) != 0) {
    }
    throw;
  }
  return static_cast<uint64_t>(end);
}

// Gives fewer bytes than asked for, or none, when the range reaches past the end of the file, so
// callers must check the size of the result.
std::string readRange(const std::filesystem::path& path, uint64_t offset, uint64_t length) {
  const auto handle = openFile(path, O_RDONLY);
  struct stat status {};
  if (::fstat(handle.get(), &status) != 0) throwSystemError("fstat", path, errno);
  const auto size = static_cast<uint64_t>(status.st_size);
  // Lengths come from a stored document: clamp them to the file so a damaged record can never
  // ask for a huge buffer.
  if (offset >= size) return {};
  // For a size of 100, an offset of 90 and a length of 50 this is 10. Subtracting avoids the
  // overflow that offset + length could run into.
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
  // If the file shrank after fstat, this drops the zero bytes that were never filled.
  bytes.resize(done);
  return bytes;
}

// A `length` beyond the current end would extend the file with zeros instead of cutting it.
void truncateFile(const std::filesystem::path& path, uint64_t length) {
  const auto handle = openFile(path, O_WRONLY);
  if (::ftruncate(handle.get(), static_cast<off_t>(length)) != 0) {
    throwSystemError("ftruncate", path, errno);
  }
  syncFile(handle.get(), path);
}

}  // namespace brivel::agent::history_files
