/*
 * Compares streamed reasoning pieces and converts them to and from JSON, with every field required
 * on reading.
 */
#include "agent/io/events/reasoning_delta.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// The piece is compared by canonical equivalence: an e with acute accent as U+00E9 equals U+0065
// followed by U+0301, which a byte comparison would tell apart.
bool operator==(const ReasoningDelta& left, const ReasoningDelta& right) {
  return left.turnId == right.turnId && left.blockId == right.blockId &&
         left.llmCallId == right.llmCallId &&
         platform::textEquals(left.delta, right.delta);
}

void to_json(Json& json, const ReasoningDelta& value) {
  json = Json::object();
  platform::set(json, "turnId", value.turnId);
  platform::set(json, "blockId", value.blockId);
  platform::set(json, "llmCallId", value.llmCallId);
  platform::set(json, "delta", value.delta);
}

void from_json(const Json& json, ReasoningDelta& value) {
  platform::requireObject(json);
  // Built whole before the assignment, so a failed read does not leave a half-filled value.
  value = ReasoningDelta{
      .turnId = platform::required<TurnID>(json, "turnId"),
      .blockId = platform::required<ContentBlockID>(json, "blockId"),
      .llmCallId = platform::required<LLMCallID>(json, "llmCallId"),
      .delta = platform::required<std::string>(json, "delta"),
  };
}

}  // namespace brivel::agent
