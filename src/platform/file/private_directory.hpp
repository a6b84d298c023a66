#pragma once

#include <filesystem>

namespace brivel::platform {

/// Makes `directory` and its missing parents, each new one with mode 0700 whatever the umask;
/// false when `directory` was already there. Existing directories (or links to them) are left
/// as they are: they may be the user's home or a shared folder. Every folder the app keeps its
/// own files in is made this way, so none is open to other users even for a moment. Throws
/// std::filesystem::filesystem_error naming the failed step and its path, with ENOTDIR where
/// something other than a directory has the name.
bool createMissingPrivateDirectory(const std::filesystem::path& directory);

}  // namespace brivel::platform
