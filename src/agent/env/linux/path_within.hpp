#pragma once

#include <string>

namespace brivel::agent {

/// Whether `path` is `folder` or lies beneath it; both absolute, without a trailing "/".
[[nodiscard]] inline bool liesWithin(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

}  // namespace brivel::agent
