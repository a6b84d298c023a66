#pragma once

#include <cstdint>
#include <optional>

#include "agent/harness/agent_event_segment_id.hpp"
#include "agent/io/agent_event_id.hpp"
#include "agent/io/agent_session_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The first line of every event-log segment file: which segment it is, its place in the
/// chain and the entry its first append hangs under. A plain value; `createdAt` is
/// milliseconds since the epoch, stored with whole seconds.
struct AgentEventSegmentHeader {
  AgentEventSegmentID id;
  AgentSessionID sessionId;
  /// 0 for the first segment of a log, one more for each later one.
  int64_t sequence = 0;
  /// The segment closed just before this one was opened; absent for the first.
  std::optional<AgentEventSegmentID> previousSegmentId;
  int64_t createdAt = 0;
  /// The parent of the segment's first entry, absent for a root. A segment opens wherever an
  /// append hangs under another entry than the one stored just before it, so this is also the
  /// lasting record of a move.
  std::optional<AgentEventID> baseParentId;

  bool operator==(const AgentEventSegmentHeader&) const = default;
};

void to_json(Json& json, const AgentEventSegmentHeader& header);
void from_json(const Json& json, AgentEventSegmentHeader& header);

}  // namespace brivel::agent
