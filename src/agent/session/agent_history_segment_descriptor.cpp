/*
 * Converts one segment's descriptor to a JSON object and back, as an element of the manifest's
 * segment list. Both directions name the same members and must change together. Optional members
 * are left out of the object when they hold nothing, rather than written as null.
 */
#include "agent/session/agent_history_segment_descriptor.hpp"

#include "agent/session/agent_history_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AgentHistorySegmentDescriptor& value) {
  json = Json::object();
  platform::set(json, "id", value.id);
  platform::set(json, "sequence", value.sequence);
  platform::setIfPresent(json, "previousSegmentId", value.previousSegmentId);
  platform::setIfPresent(json, "firstEntryId", value.firstEntryId);
  platform::setIfPresent(json, "lastEntryId", value.lastEntryId);
  platform::set(json, "entryCount", value.entryCount);
  platform::set(json, "path", value.path);
  // Since only whole seconds are stored, a time such as 1500 does not come back as 1500, and a
  // descriptor read back may then compare unequal to the one written.
  platform::set(json, "createdAt", history_coding::encodeDate(value.createdAt));
  // The date is encoded before it is set, so the optional has to be checked before it is
  // dereferenced.
  if (value.closedAt) platform::set(json, "closedAt", history_coding::encodeDate(*value.closedAt));
}

void from_json(const Json& json, AgentHistorySegmentDescriptor& value) {
  platform::requireObject(json);
  value.id = platform::required<AgentHistorySegmentID>(json, "id");
  value.sequence = platform::required<int64_t>(json, "sequence");
  value.previousSegmentId = platform::optional<AgentHistorySegmentID>(json, "previousSegmentId");
  value.firstEntryId = platform::optional<std::string>(json, "firstEntryId");
  value.lastEntryId = platform::optional<std::string>(json, "lastEntryId");
  value.entryCount = platform::required<int64_t>(json, "entryCount");
  value.path = platform::required<std::string>(json, "path");
  value.createdAt = history_coding::requiredDate(json, "createdAt");
  value.closedAt = history_coding::optionalDate(json, "closedAt");
}

}  // namespace brivel::agent
