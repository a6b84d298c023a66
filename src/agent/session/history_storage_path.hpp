#pragma once

#include <string>

#include "agent/session/session_metadata.hpp"

namespace brivel::agent {

/// The path a storage failure of a session's history names: the session's file path, or its
/// id for a session kept in no file of its own.
[[nodiscard]] inline std::string historyStoragePath(const SessionMetadata& metadata) {
  return metadata.filePath.value_or(metadata.id);
}

}  // namespace brivel::agent
