#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/reasoning_level.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Describes one stored session to and from the session library: identity, workspace, origin,
/// location and the descriptive fields a user edits. A plain value, safe to pass between threads.
struct SessionMetadata {
  std::string id;
  /// The workspace directory the session belongs to.
  std::string cwd;
  /// Milliseconds since the epoch; read back from disk it has whole seconds.
  int64_t createdAt = 0;
  std::optional<std::string> name;
  std::optional<std::string> parentSessionId;
  std::optional<std::string> originEventId;
  /// The session directory; absent for a record that names no stored session.
  std::optional<std::string> filePath;
  std::optional<std::string> summary;
  std::vector<std::string> tags;
  bool pinned = false;
  bool starred = false;
  bool archived = false;
  bool deleted = false;
  std::optional<std::string> agentName;
  std::optional<std::string> model;
  std::optional<std::string> route;
  std::optional<ReasoningLevel> reasoning;
  std::optional<std::string> sandboxMode;
  /// When the session was last archived (milliseconds since the epoch); absent while it is not
  /// archived, or when it was archived before this was recorded.
  std::optional<int64_t> archivedAt;
  /// The messages of its current branch when it was archived; absent as `archivedAt` is.
  std::optional<int64_t> messageCount;

  /// Every field; texts by canonical equivalence.
  bool operator==(const SessionMetadata& other) const;
};

/// One object of the record's fields under their own names. "id", "cwd", "createdAt" (ISO 8601
/// in UTC, whole seconds), "tags" and the four flags are always written; every other field only
/// when present, never as null.
void to_json(Json& json, const SessionMetadata& value);
/// Strict: "id", "cwd", "createdAt", "tags" and the four flags must be there with their type
/// (no defaults); the other fields may be missing or null, but not of another type. A
/// "reasoning" outside the level texts fails the whole record. Other keys are ignored.
void from_json(const Json& json, SessionMetadata& value);

}  // namespace brivel::agent
