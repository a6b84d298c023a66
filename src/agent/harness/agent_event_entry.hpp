#pragma once

#include <cstdint>
#include <optional>

#include "agent/harness/agent_event_segment_id.hpp"
#include "agent/io/agent_event_id.hpp"
#include "agent/io/agent_session_id.hpp"
#include "agent/io/events/agent_event.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One durable event as the event log stored it: the event with its own id, its session, the
/// segment file it went to, the entry it follows on its branch and the time it was stored.
/// A plain value. `timestamp` is milliseconds since the epoch; the stored form keeps whole
/// seconds, so an entry read back can differ from the one the append returned.
struct AgentEventEntry {
  AgentEventID id;
  AgentSessionID sessionId;
  std::optional<AgentEventSegmentID> segmentId;
  /// Absent for the root of a branch.
  std::optional<AgentEventID> parentId;
  int64_t timestamp = 0;
  AgentEvent event;

  bool operator==(const AgentEventEntry&) const = default;
};

void to_json(Json& json, const AgentEventEntry& entry);
void from_json(const Json& json, AgentEventEntry& entry);

}  // namespace brivel::agent
