#pragma once

#include <optional>
#include <string>

#include "agent/session/session_metadata.hpp"

namespace brivel::runtime {

/// The folder a stored session is kept in: its file path when that is absolute; none for a
/// session kept elsewhere.
[[nodiscard]] inline std::optional<std::string> sessionFolderOf(
    const agent::SessionMetadata& metadata) {
  if (metadata.filePath && metadata.filePath->starts_with('/')) return metadata.filePath;
  return std::nullopt;
}

}  // namespace brivel::runtime
