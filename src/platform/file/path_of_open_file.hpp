#pragma once

#include <filesystem>
#include <optional>

namespace brivel::platform {

/// Where the file open as `descriptor` is now, every link resolved. A check of an opened file
/// judges this path, never the name it was opened by: that name may lead elsewhere by now.
/// Empty, errno saying why, when the system cannot tell or the file has no name any more
/// (ENOENT): a removed file's old path would name whatever took its place.
[[nodiscard]] std::optional<std::filesystem::path> pathOfOpenFile(int descriptor);

}  // namespace brivel::platform
