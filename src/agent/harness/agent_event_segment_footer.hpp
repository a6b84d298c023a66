#pragma once

#include <cstdint>
#include <optional>

#include "agent/harness/agent_event_segment_id.hpp"
#include "agent/io/agent_event_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The last line of an event-log segment that was closed because it was full: the counters
/// its manifest descriptor held at that moment. A plain value; `closedAt` is milliseconds
/// since the epoch, stored with whole seconds.
struct AgentEventSegmentFooter {
  AgentEventSegmentID segmentId;
  int64_t entryCount = 0;
  std::optional<AgentEventID> firstEventId;
  std::optional<AgentEventID> lastEventId;
  int64_t closedAt = 0;

  bool operator==(const AgentEventSegmentFooter&) const = default;
};

void to_json(Json& json, const AgentEventSegmentFooter& footer);
void from_json(const Json& json, AgentEventSegmentFooter& footer);

}  // namespace brivel::agent
