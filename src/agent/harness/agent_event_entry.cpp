/*
 * Writes an event entry as a JSON object and reads it back, using the same member names on both
 * sides.
 */
#include "agent/harness/agent_event_entry.hpp"

#include "agent/session/agent_history_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AgentEventEntry& entry) {
  json = Json::object();
  platform::set(json, "id", entry.id);
  platform::set(json, "sessionId", entry.sessionId);
  platform::setIfPresent(json, "segmentId", entry.segmentId);
  platform::setIfPresent(json, "parentId", entry.parentId);
  platform::set(json, "timestamp", history_coding::encodeDate(entry.timestamp));
  platform::set(json, "event", entry.event);
}

// Fills the entry member by member, so an exception midway leaves it partly overwritten and the
// caller should discard it. A missing segment or parent id is accepted.
void from_json(const Json& json, AgentEventEntry& entry) {
  platform::requireObject(json);
  entry.id = platform::required<AgentEventID>(json, "id");
  entry.sessionId = platform::required<AgentSessionID>(json, "sessionId");
  entry.segmentId = platform::optional<AgentEventSegmentID>(json, "segmentId");
  entry.parentId = platform::optional<AgentEventID>(json, "parentId");
  entry.timestamp = history_coding::requiredDate(json, "timestamp");
  entry.event = platform::required<AgentEvent>(json, "event");
}

}  // namespace brivel::agent
