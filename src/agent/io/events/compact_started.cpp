/*
 * Codes the start of a compaction run as a JSON object; the nested range and reason go through
 * their own coders.
 */
#include "agent/io/events/compact_started.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const CompactStarted& value) {
  json = Json::object();
  platform::set(json, "id", value.id);
  platform::set(json, "llmCallId", value.llmCallId);
  platform::set(json, "range", value.range);
  platform::set(json, "reason", value.reason);
}

void from_json(const Json& json, CompactStarted& value) {
  platform::requireObject(json);
  // The reason is read as a required key, so the struct's default of automatic does not stand in
  // for a missing one.
  value = CompactStarted{
      .id = platform::required<CompactID>(json, "id"),
      .llmCallId = platform::required<LLMCallID>(json, "llmCallId"),
      .range = platform::required<EventRange>(json, "range"),
      .reason = platform::required<CompactReason>(json, "reason"),
  };
}

}  // namespace brivel::agent
