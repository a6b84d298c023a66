#pragma once

// The file operations of an event-log directory. The directory is private to the user (0700)
// and no operation follows a symbolic link, so a link planted in a copied or shared directory
// can never redirect a write. Every failure is a std::filesystem::filesystem_error naming the
// path and the system's error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/file_descriptor.hpp"

namespace brivel::agent::event_log_files {

/// The most bytes one stored file may have before reading it is refused (EFBIG): reading is
/// whole-file, so this bounds the memory a damaged or hostile file can take.
inline constexpr uint64_t kMaxEventLogFileBytes = uint64_t{512} << 20;

/// True for the 36-character lower-case UUID text the log gives sessions, segments and entries.
[[nodiscard]] bool isLowercaseUuid(std::string_view text);

/// Creates `directory` (and missing parents) and makes sure it is a real directory, not a
/// symbolic link, owned by the current user and closed to everyone else (0700).
void preparePrivateDirectory(const std::filesystem::path& directory);

/// Creates a new, empty file with mode 0600; fails when anything already has the name.
void createNewFile(const std::filesystem::path& path);

/// Removes a file this log created; a failure is ignored, the caller's own error matters more.
void removeFileQuietly(const std::filesystem::path& path) noexcept;

/// Appends one complete line to an existing regular file and gives the offset it starts at. A
/// torn last line left by a crash is cut off first, so the new line starts on a line of its
/// own; a failed write cuts the file back, so no partial line is left behind.
uint64_t appendLine(const std::filesystem::path& path, std::string_view line);

/// Opens an existing regular file at `path` for appendLineIfLinked, which a writer calls many
/// times without opening the file again. Refuses what appendLine does.
[[nodiscard]] platform::FileDescriptor openForAppending(const std::filesystem::path& path);

/// appendLine on a file from openForAppending (`path` names it in errors), or nothing, with
/// nothing written, when the file no longer has a name (it was removed or replaced), where the
/// line would be lost. `wholeUpTo` is where the last line appended to it ended: while the file
/// still has that size its tail is known to be whole and is not read again.
[[nodiscard]] std::optional<uint64_t> appendLineIfLinked(const platform::FileDescriptor& file,
                                                         const std::filesystem::path& path,
                                                         std::string_view line,
                                                         std::optional<uint64_t> wholeUpTo);

/// Cuts an existing regular file back to `length` bytes, taking back a line appended last.
void truncateFile(const std::filesystem::path& path, uint64_t length);

/// The whole file, or nothing when no file has the name. Refuses a symbolic link and a file
/// larger than kMaxEventLogFileBytes.
[[nodiscard]] std::optional<std::string> readFile(const std::filesystem::path& path);

/// Calls `visit(start, line)` with each complete line of the file as far as it reached when
/// opened (without its line feed, blank ones included) and the offset it starts at, in order,
/// until `visit` returns false; a last piece without its line feed is a line still being
/// written or torn by a crash, and is left out; NUL bytes at a line's start, which a power loss
/// leaves of a line and its line feed, are visited as a line of their own before the rest.
/// False when no file has the name. Refuses as
/// readFile does. A segment is megabytes and read on every page of history, so its bytes are
/// taken in pages outside the heap (see FilePages) and only those around the line being
/// visited are held. A file that `mayBeCut` (the segment being written: an append cuts off a
/// torn last line of any length) is copied as it is read, each line in one read; of any other
/// only the last bytes a footer can take are.
[[nodiscard]] bool forEachCompleteLine(
    const std::filesystem::path& path, bool mayBeCut,
    const std::function<bool(std::size_t start, std::string_view line)>& visit);

/// The last bytes of a file: its complete lines among them, whole, and where they start.
struct FileTail {
  std::string bytes;
  /// Where `bytes` starts in the file.
  std::size_t offset = 0;
  /// Whether `bytes` starts at the file's start, so that no line lies before them.
  bool isWholeFile = false;
  /// The bytes read just before `offset`, which may be the end of a longer line: kept for
  /// readTailBefore, so that a reader going further back reads none of them again.
  std::string cutLineEnd;
};

/// The file's last `size` bytes or fewer, cut to its complete lines: a first piece that may be
/// the end of a longer line and a last one without its line feed are left out. Read in one
/// call, so a line is taken whole or not at all. Nothing when no file has the name. Refuses as
/// readFile does.
[[nodiscard]] std::optional<FileTail> readTail(const std::filesystem::path& path, std::size_t size);

/// The complete lines that end where `later` (a tail of the same file) starts, read from the
/// `size` bytes or fewer before what `later` read and the piece it cut off its front: a reader
/// going back a tail at a time reads each byte of the file once. Nothing when no file has the
/// name or it no longer reaches as far as `later` did (a writer cut it since). Refuses as
/// readFile does.
[[nodiscard]] std::optional<FileTail> readTailBefore(const std::filesystem::path& path,
                                                     const FileTail& later, std::size_t size);

/// Replaces the file atomically (mode 0600); refuses when the name is a symbolic link. Durable:
/// the new contents and name are synced to the disk before it returns.
void replaceFile(const std::filesystem::path& path, std::string_view bytes, bool isDurable);

/// The complete lines of `bytes`, without their line feeds, empty ones dropped. A last piece
/// without its line feed is a line still being written or torn by a crash, and is left out.
[[nodiscard]] std::vector<std::string_view> completeLines(std::string_view bytes);

}  // namespace brivel::agent::event_log_files
