/*
 * Compares completed tool calls and converts them to and from JSON, with every key required on
 * reading.
 */
#include "agent/io/events/tool_call_completed.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
// Only the name needs platform::textEquals here; the ids and the arguments use their own equality.
bool operator==(const ToolCallCompleted& left, const ToolCallCompleted& right) {
  return left.turnId == right.turnId && left.callId == right.callId &&
         left.llmCallId == right.llmCallId &&
         platform::textEquals(left.name, right.name) &&
         left.arguments == right.arguments;
}

void to_json(Json& json, const ToolCallCompleted& value) {
  json = Json::object();
  platform::set(json, "turnId", value.turnId);
  platform::set(json, "callId", value.callId);
  platform::set(json, "llmCallId", value.llmCallId);
  platform::set(json, "name", value.name);
  platform::set(json, "arguments", value.arguments);
}

void from_json(const Json& json, ToolCallCompleted& value) {
  platform::requireObject(json);
  // The arguments are read with requiredAllowingNull, so `"arguments": null` yields a JSON null
  // value while a missing key is an error. The value is assigned only after all the reads have
  // succeeded.
  value = ToolCallCompleted{
      .turnId = platform::required<TurnID>(json, "turnId"),
      .callId = platform::required<ToolCallID>(json, "callId"),
      .llmCallId = platform::required<LLMCallID>(json, "llmCallId"),
      .name = platform::required<std::string>(json, "name"),
      .arguments = platform::requiredAllowingNull<JSONValue>(json, "arguments"),
  };
}

}  // namespace brivel::agent
