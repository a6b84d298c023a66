/*
 * Converts a closed segment's final counters to and from JSON, passing the closing time through
 * the shared history date coding.
 */
#include "agent/harness/agent_event_segment_footer.hpp"

#include "agent/session/agent_history_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AgentEventSegmentFooter& footer) {
  json = Json::object();
  platform::set(json, "segmentId", footer.segmentId);
  platform::set(json, "entryCount", footer.entryCount);
  platform::setIfPresent(json, "firstEventId", footer.firstEventId);
  platform::setIfPresent(json, "lastEventId", footer.lastEventId);
  // A time that is not a whole second, such as 1500, does not compare equal after a round trip.
  platform::set(json, "closedAt", history_coding::encodeDate(footer.closedAt));
}

// The segment line decoder passes its whole object here, so "type" is present too and is simply
// not read.
void from_json(const Json& json, AgentEventSegmentFooter& footer) {
  platform::requireObject(json);
  footer.segmentId = platform::required<AgentEventSegmentID>(json, "segmentId");
  footer.entryCount = platform::required<int64_t>(json, "entryCount");
  footer.firstEventId = platform::optional<AgentEventID>(json, "firstEventId");
  footer.lastEventId = platform::optional<AgentEventID>(json, "lastEventId");
  footer.closedAt = history_coding::requiredDate(json, "closedAt");
}

}  // namespace brivel::agent
