/*
 * Codes a finished compaction as a JSON object with four required keys, and defines when two such
 * records are equal.
 */
#include "agent/io/events/compact_completed.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// A defaulted comparison would compare the summary byte by byte. Under canonical equivalence, "é"
// as one code point equals "e" followed by a combining acute accent.
bool operator==(const CompactCompleted& left, const CompactCompleted& right) {
  return left.id == right.id && left.llmCallId == right.llmCallId && left.range == right.range &&
         platform::textEquals(left.summary, right.summary);
}

void to_json(Json& json, const CompactCompleted& value) {
  json = Json::object();
  platform::set(json, "id", value.id);
  platform::set(json, "llmCallId", value.llmCallId);
  platform::set(json, "range", value.range);
  platform::set(json, "summary", value.summary);
}

void from_json(const Json& json, CompactCompleted& value) {
  platform::requireObject(json);
  // The record is built in full before it is assigned, so an exception from any key leaves the old
  // value untouched.
  value = CompactCompleted{
      .id = platform::required<CompactID>(json, "id"),
      .llmCallId = platform::required<LLMCallID>(json, "llmCallId"),
      .range = platform::required<EventRange>(json, "range"),
      .summary = platform::required<std::string>(json, "summary"),
  };
}

}  // namespace brivel::agent
