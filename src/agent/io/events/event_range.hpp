#pragma once

#include "agent/io/agent_event_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The stretch of a session's history that a compaction run concerns. The bounds are session
/// entry identifiers carried in the event-identifier type; they are neither ordered nor checked,
/// and `from` may equal `to`. A plain value.
struct EventRange {
  AgentEventID from;
  AgentEventID to;

  bool operator==(const EventRange&) const = default;
};

void to_json(Json& json, const EventRange& value);
void from_json(const Json& json, EventRange& value);

}  // namespace brivel::agent
