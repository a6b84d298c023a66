/*
 * Converts a segment's opening record to and from JSON, with the creation time in the same date
 * coding as the footer's closing time.
 */
#include "agent/harness/agent_event_segment_header.hpp"

#include "agent/session/agent_history_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AgentEventSegmentHeader& header) {
  json = Json::object();
  platform::set(json, "id", header.id);
  platform::set(json, "sessionId", header.sessionId);
  platform::set(json, "sequence", header.sequence);
  platform::setIfPresent(json, "previousSegmentId", header.previousSegmentId);
  platform::set(json, "createdAt", history_coding::encodeDate(header.createdAt));
  platform::setIfPresent(json, "baseParentId", header.baseParentId);
}

void from_json(const Json& json, AgentEventSegmentHeader& header) {
  platform::requireObject(json);
  header.id = platform::required<AgentEventSegmentID>(json, "id");
  header.sessionId = platform::required<AgentSessionID>(json, "sessionId");
  header.sequence = platform::required<int64_t>(json, "sequence");
  // Not compared with the sequence here: a header with sequence 0 that names a previous segment
  // still decodes.
  header.previousSegmentId = platform::optional<AgentEventSegmentID>(json, "previousSegmentId");
  header.createdAt = history_coding::requiredDate(json, "createdAt");
  // A missing key carries meaning: the segment's first entry is a root, so it must not be treated
  // as damage.
  header.baseParentId = platform::optional<AgentEventID>(json, "baseParentId");
}

}  // namespace brivel::agent
