#pragma once

#include <string>
#include <string_view>

namespace brivel::agent {

/// The path a file tool works on: one that begins with "/" unchanged, any other appended to
/// `cwd` with exactly one "/" between them. No "~" expansion, no "." or ".." removal, no link
/// resolution: the environment is given the path as the model wrote it.
[[nodiscard]] std::string resolveToolPath(std::string_view path, std::string_view cwd);

/// The directory part of a resolved path: its last component removed (a trailing "/"
/// ignored); "/" for a top-level entry.
[[nodiscard]] std::string parentOfToolPath(std::string_view path);

}  // namespace brivel::agent
