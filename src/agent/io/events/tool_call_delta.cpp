/*
 * Compares streamed argument fragments and converts them to and from JSON; the fragments are
 * handled as text and not parsed here.
 */
#include "agent/io/events/tool_call_delta.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

bool operator==(const ToolCallDelta& left, const ToolCallDelta& right) {
  return left.turnId == right.turnId && left.callId == right.callId &&
         left.llmCallId == right.llmCallId &&
         platform::textEquals(left.argumentsDelta, right.argumentsDelta);
}

void to_json(Json& json, const ToolCallDelta& value) {
  json = Json::object();
  platform::set(json, "turnId", value.turnId);
  platform::set(json, "callId", value.callId);
  platform::set(json, "llmCallId", value.llmCallId);
  // The fragment is stored as a JSON string, not as nested JSON, so a piece cut off in the middle
  // of a key or value can still be written.
  platform::set(json, "argumentsDelta", value.argumentsDelta);
}

void from_json(const Json& json, ToolCallDelta& value) {
  platform::requireObject(json);
  // All four reads finish before the assignment, so one that throws leaves the target unchanged.
  value = ToolCallDelta{
      .turnId = platform::required<TurnID>(json, "turnId"),
      .callId = platform::required<ToolCallID>(json, "callId"),
      .llmCallId = platform::required<LLMCallID>(json, "llmCallId"),
      .argumentsDelta = platform::required<std::string>(json, "argumentsDelta"),
  };
}

}  // namespace brivel::agent
