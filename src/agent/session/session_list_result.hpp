#pragma once

#include <vector>

#include "agent/session/session_library_diagnostic.hpp"
#include "agent/session/session_metadata.hpp"

namespace brivel::agent {

/// The answer of a listing: the sessions found, newest first, and what could not be read.
struct SessionListResult {
  std::vector<SessionMetadata> sessions;
  std::vector<SessionLibraryDiagnostic> diagnostics;

  bool operator==(const SessionListResult&) const = default;
};

}  // namespace brivel::agent
