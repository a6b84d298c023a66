#pragma once

#include <optional>
#include <string>

#include "agent/harness/agent_event_segment_id.hpp"
#include "agent/io/agent_event_id.hpp"
#include "agent/io/agent_session_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The event log's own record of its session, kept in the log's manifest: the session's
/// identity and origin, written once when the log is made, and the log's two cursors, which
/// the log moves on every append and leaf change. A plain value.
struct AgentSessionMetadata {
  AgentSessionID id;
  /// The workspace folder; stored only.
  std::string cwd;
  /// The session's name when the log was made; later renames do not reach it.
  std::optional<std::string> title;
  /// The tip of the current branch and the parent of the next append that names none.
  std::optional<AgentEventID> currentLeaf;
  /// The segment that takes the next append; absent until the first append.
  std::optional<AgentEventSegmentID> currentSegmentId;
  std::optional<AgentSessionID> originSessionId;
  std::optional<AgentEventID> originEventId;

  bool operator==(const AgentSessionMetadata&) const = default;
};

void to_json(Json& json, const AgentSessionMetadata& metadata);
void from_json(const Json& json, AgentSessionMetadata& metadata);

}  // namespace brivel::agent
