/*
 * Compares tool-call starts and converts them to and from JSON, where the tool name is the one key
 * that may be missing.
 */
#include "agent/io/events/tool_call_started.hpp"

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// The name goes through platform::textEquals as an optional, so it need not be present on either
// side.
bool operator==(const ToolCallStarted& left, const ToolCallStarted& right) {
  return left.turnId == right.turnId && left.callId == right.callId &&
         left.llmCallId == right.llmCallId && platform::textEquals(left.name, right.name);
}

void to_json(Json& json, const ToolCallStarted& value) {
  json = Json::object();
  platform::set(json, "turnId", value.turnId);
  platform::set(json, "callId", value.callId);
  platform::set(json, "llmCallId", value.llmCallId);
  // No key is written while the name is unknown; an empty name is still written.
  platform::setIfPresent(json, "name", value.name);
}

void from_json(const Json& json, ToolCallStarted& value) {
  platform::requireObject(json);
  // Replaces the whole value, so a missing name clears an earlier one.
  value = ToolCallStarted{
      .turnId = platform::required<TurnID>(json, "turnId"),
      .callId = platform::required<ToolCallID>(json, "callId"),
      .llmCallId = platform::required<LLMCallID>(json, "llmCallId"),
      .name = platform::optional<std::string>(json, "name"),
  };
}

}  // namespace brivel::agent
