#pragma once

// The file operations of a session's history directory. Every failure is a
// std::filesystem::filesystem_error naming the path and the system's error.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/file_descriptor.hpp"
#include "platform/file/file_pages.hpp"

namespace brivel::agent::history_files {

/// The most bytes one stored session file may have before reading it is refused: files are
/// read whole, so this bounds the memory a damaged or planted file can take.
inline constexpr std::size_t kMaxStoredFileBytes = std::size_t{512} << 20;

/// The mode of every file a session stores: conversations are the user's alone.
inline constexpr mode_t kPrivateFileMode = 0600;

/// The whole regular file at `path` as the page cache's own pages, mapped rather than copied,
/// or nothing when no file is there; refused as readFileIfExists refuses. Only for a file that
/// is replaced by a rename and never cut in place (the index; not its additions, which a
/// failed append cuts back): a file cut while mapped stops the process when its lost part is
/// read.
[[nodiscard]] std::optional<platform::FilePages> mapReplacedFile(
    const std::filesystem::path& path);

/// Reads the regular file at `path` a block at a time, so that a file of megabytes takes no
/// fresh memory of its size: `takeLines` gets each run of whole lines read, line feeds
/// included, in order. Gives what followed the last line feed (a line cut short, or one a
/// writer is still appending), or nothing when no file is there; refused as readFileIfExists
/// refuses, a file of more than `maxBytes` included.
[[nodiscard]] std::optional<std::string> readLinesInBlocks(
    const std::filesystem::path& path, std::size_t maxBytes,
    const std::function<void(std::string_view)>& takeLines);

/// Makes `directory` with any missing parents, each new one with mode 0700 whatever the umask
/// (existing parents are left as they are), or narrows an existing one (see
/// narrowPrivateDirectory).
void preparePrivateDirectory(const std::filesystem::path& directory);

/// Narrows an existing `directory` of this user to 0700 when it is wider (made by an earlier
/// version), with the regular files directly in it to 0600. Best effort and silent: a
/// directory on a read-only disk, of another owner or missing is left as it is.
void narrowPrivateDirectory(const std::filesystem::path& directory) noexcept;

/// Creates `path` empty with mode 0600, replacing any file of that name. Not synced.
void createEmptyFile(const std::filesystem::path& path);

/// Appends `bytes` at the end of an existing file and gives the file's length before the
/// write. Not synced: the bytes are in the page cache when this returns, which a killed
/// process cannot lose; only a power loss can. A failed write cuts the file back to that
/// length, so no partial line is left for the next append to follow.
[[nodiscard]] uint64_t appendBytes(const std::filesystem::path& path, std::string_view bytes);

/// Opens an existing file for appendBytesIfLinked, which a writer calls many times without
/// opening the file again.
[[nodiscard]] platform::FileDescriptor openForAppending(const std::filesystem::path& path);

/// appendBytes on a file from openForAppending (`path` names it in errors), or nothing, with
/// nothing written, when the file no longer has a name (it was removed or replaced), where the
/// bytes would be lost.
[[nodiscard]] std::optional<uint64_t> appendBytesIfLinked(const platform::FileDescriptor& file,
                                                          const std::filesystem::path& path,
                                                          std::string_view bytes);

/// Up to `length` bytes from `offset`; fewer at the end of the file.
[[nodiscard]] std::string readRange(const std::filesystem::path& path, uint64_t offset,
                                    uint64_t length);

/// Cuts the file to `length` bytes and syncs it.
void truncateFile(const std::filesystem::path& path, uint64_t length);

/// The file's length in bytes, or nothing when no file is there.
[[nodiscard]] std::optional<uint64_t> fileLength(const std::filesystem::path& path);

/// The names of the regular files directly inside `directory`.
[[nodiscard]] std::vector<std::string> fileNames(const std::filesystem::path& directory);

/// Opens `directory` itself, to hold an advisory lock on it.
[[nodiscard]] platform::FileDescriptor openDirectory(const std::filesystem::path& directory);

/// Takes the exclusive advisory lock (flock) of an open file without waiting: false when
/// another open file holds it, in this process or another. The lock lasts until the
/// descriptor is closed, also when the process dies.
[[nodiscard]] bool tryLockExclusive(const platform::FileDescriptor& handle,
                                    const std::filesystem::path& path);

}  // namespace brivel::agent::history_files
