#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brivel::platform {

/// The whole contents of the regular file at `path`, or nothing when no file is there. Every
/// file the engine reads from outside comes through here, so nothing else may read a FIFO, a
/// device or a file without end: anything but a regular file is refused without waiting for
/// it, and so is a file of more than `maxBytes` (the caller's limit for its kind of file).
/// Failures throw std::filesystem::filesystem_error naming `path`; a refusal carries
/// notARegularFileError(), or EFBIG for a file too large.
[[nodiscard]] std::optional<std::string> readFileIfExists(const std::filesystem::path& path,
                                                          std::size_t maxBytes);

/// readFileIfExists for the file at `relative` inside the open folder `directory`, named
/// `path` in errors: a listing that reads thousands of files of one folder so spares the system
/// walking every folder of their full paths each time.
[[nodiscard]] std::optional<std::string> readFileIfExistsAt(int directory,
                                                            const std::filesystem::path& relative,
                                                            const std::filesystem::path& path,
                                                            std::size_t maxBytes);

/// The error of a file refused for not being a regular file (a FIFO, a device, a directory);
/// its message says so, where an errno would only say "Invalid argument".
[[nodiscard]] std::error_code notARegularFileError();

/// How `replaceFileAtomically` creates and finishes the new file.
struct AtomicReplaceOptions {
  /// Mode of a file that did not exist before, narrowed by the umask; a file that existed
  /// keeps its own mode unless exactMode is set.
  mode_t newFileMode = 0644;
  /// When set, the file ends with exactly this mode (not narrowed by the umask) whether or not
  /// it existed, and the new bytes never sit in a file with wider permissions, not even for a
  /// moment.
  std::optional<mode_t> exactMode = std::nullopt;
  /// Whether the file and its directory entry reach the disk before the call returns. Without
  /// it a power loss can leave the file empty or damaged; only callers that mend that when they
  /// next open it should go without.
  bool isDurable = true;
};

/// Replaces the file at `target` with `bytes` so that a reader, or a crash, sees the old
/// contents or the new ones, never a mix: the bytes go to a hidden sibling that takes the
/// name in one rename. A symbolic link is followed, so a linked file (a dotfile kept in a
/// repository) is updated where it points and the link survives.
/// Throws std::filesystem::filesystem_error naming the failed step and its path; the old file
/// is then untouched and no temporary file is left behind.
void replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                           const AtomicReplaceOptions& options = {});

}  // namespace brivel::platform
