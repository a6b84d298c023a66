/*
 * Converts one index record to and from a JSON object; decoding here is the path taken for a
 * record when StoredIndexReader gives up on its text.
 */
#include "agent/session/agent_history_index_record.hpp"

#include "agent/session/agent_history_coding.hpp"

namespace brivel::agent {

// StoredIndexReader::readRecord knows exactly these keys: one added or renamed here alone makes it
// give up on records that carry it.
void to_json(Json& json, const AgentHistoryIndexRecord& value) {
  json = Json::object();
  platform::set(json, "id", value.id);
  // readRecord takes a missing key as no parent.
  platform::setIfPresent(json, "parentId", value.parentId);
  platform::set(json, "segmentId", value.segmentId);
  platform::set(json, "segmentPath", value.segmentPath);
  platform::set(json, "byteOffset", value.byteOffset);
  platform::set(json, "byteLength", value.byteLength);
  platform::set(json, "kind", value.kind);
  // The record's integer time becomes text such as "2025-03-04T05:06:07Z", the one form readRecord
  // accepts.
  platform::set(json, "timestamp", history_coding::encodeDate(value.timestamp));
  platform::set(json, "sequence", value.sequence);
}

// Fields are filled in turn, so a throw partway leaves the earlier ones overwritten.
void from_json(const Json& json, AgentHistoryIndexRecord& value) {
  platform::requireObject(json);
  value.id = platform::required<std::string>(json, "id");
  value.parentId = platform::optional<std::string>(json, "parentId");
  value.segmentId = platform::required<AgentHistorySegmentID>(json, "segmentId");
  value.segmentPath = platform::required<std::string>(json, "segmentPath");
  value.byteOffset = platform::required<uint64_t>(json, "byteOffset");
  value.byteLength = platform::required<uint64_t>(json, "byteLength");
  value.kind = platform::required<std::string>(json, "kind");
  value.timestamp = history_coding::requiredDate(json, "timestamp");
  value.sequence = platform::required<int64_t>(json, "sequence");
}

}  // namespace brivel::agent
