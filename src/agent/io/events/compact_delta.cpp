/*
 * Codes one streamed piece of a compaction summary as an id and its text, and compares pieces.
 */
#include "agent/io/events/compact_delta.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// The ids are compared first, so the texts are compared only for pieces of the same run.
bool operator==(const CompactDelta& left, const CompactDelta& right) {
  return left.id == right.id && platform::textEquals(left.delta, right.delta);
}

void to_json(Json& json, const CompactDelta& value) {
  json = Json::object();
  platform::set(json, "id", value.id);
  platform::set(json, "delta", value.delta);
}

void from_json(const Json& json, CompactDelta& value) {
  platform::requireObject(json);
  // Assigned as a whole, so a failed read changes nothing.
  value = CompactDelta{
      .id = platform::required<CompactID>(json, "id"),
      .delta = platform::required<std::string>(json, "delta"),
  };
}

}  // namespace brivel::agent
