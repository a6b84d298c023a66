/*
 * Turns one segment's manifest record into a JSON object and back; both directions must use the
 * same key names, or a stored manifest no longer reads back as it was written.
 */
#include "agent/harness/agent_event_segment_descriptor.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AgentEventSegmentDescriptor& descriptor) {
  json = Json::object();
  platform::set(json, "id", descriptor.id);
  platform::set(json, "sequence", descriptor.sequence);
  // A segment that has no entries yet has no event ids to write, so from_json reads these keys as
  // optional.
  platform::setIfPresent(json, "previousSegmentId", descriptor.previousSegmentId);
  platform::setIfPresent(json, "firstEventId", descriptor.firstEventId);
  platform::setIfPresent(json, "lastEventId", descriptor.lastEventId);
  platform::set(json, "entryCount", descriptor.entryCount);
  platform::setIfPresent(json, "path", descriptor.path);
}

// Members are assigned one by one, so if a later read throws, the descriptor is left with a mix of
// new and old values.
void from_json(const Json& json, AgentEventSegmentDescriptor& descriptor) {
  platform::requireObject(json);
  descriptor.id = platform::required<AgentEventSegmentID>(json, "id");
  descriptor.sequence = platform::required<int64_t>(json, "sequence");
  descriptor.previousSegmentId = platform::optional<AgentEventSegmentID>(json, "previousSegmentId");
  descriptor.firstEventId = platform::optional<AgentEventID>(json, "firstEventId");
  descriptor.lastEventId = platform::optional<AgentEventID>(json, "lastEventId");
  descriptor.entryCount = platform::required<int64_t>(json, "entryCount");
  descriptor.path = platform::optional<std::string>(json, "path");
}

}  // namespace brivel::agent
