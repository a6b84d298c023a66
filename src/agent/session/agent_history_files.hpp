#pragma once

// The file operations of a session's history directory. Every failure is a
// std::filesystem::filesystem_error naming the path and the system's error.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivel::agent::history_files {

/// Creates `path` empty, replacing any file of that name. Not synced.
void createEmptyFile(const std::filesystem::path& path);

/// Appends `bytes` at the end of an existing file and gives the file's length before the
/// write. Not synced: the bytes are in the page cache when this returns, which a killed
/// process cannot lose; only a power loss can. A failed write cuts the file back to that
/// length, so no partial line is left for the next append to follow.
[[nodiscard]] uint64_t appendBytes(const std::filesystem::path& path, std::string_view bytes);

/// Up to `length` bytes from `offset`; fewer at the end of the file.
[[nodiscard]] std::string readRange(const std::filesystem::path& path, uint64_t offset,
                                    uint64_t length);

/// Cuts the file to `length` bytes and syncs it.
void truncateFile(const std::filesystem::path& path, uint64_t length);

}  // namespace brivel::agent::history_files
