/*
 * Builds the error raised for an entry id the session does not hold, keeping the bare id beside a
 * message that quotes it.
 */
#include "agent/session/session_manager_error.hpp"

#include <utility>

namespace brivel::agent {

SessionManagerError::SessionManagerError(Kind kind, std::string entryId, const std::string& text)
    : std::runtime_error(text), kind_(kind), entryId_(std::move(entryId)) {}

SessionManagerError SessionManagerError::entryNotFound(std::string_view entryId) {
  return {Kind::entryNotFound, std::string(entryId),
          "Session entry not found: " + std::string(entryId)};
}

}  // namespace brivel::agent
