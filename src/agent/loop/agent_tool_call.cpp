/*
 * Copies a tool-call block into the value execution works on, compares such values, and writes and
 * reads them as JSON objects of three members.
 */
#include "agent/loop/agent_tool_call.hpp"

#include <string_view>

#include "agent/messages/agent_tool_call_block.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

AgentToolCall AgentToolCall::from(const AgentToolCallBlock& block) {
  return {block.id, block.name, block.arguments};
}

bool operator==(const AgentToolCall& left, const AgentToolCall& right) {
  // Looser than findTool, which compares names byte for byte: an accented letter stored composed
  // or decomposed counts as equal here.
  return platform::textEquals(left.id, std::string_view(right.id)) &&
         platform::textEquals(left.name, std::string_view(right.name)) &&
         left.arguments == right.arguments;
}

void to_json(Json& json, const AgentToolCall& call) {
  json = Json::object();
  platform::set(json, "id", call.id);
  platform::set(json, "name", call.name);
  platform::set(json, "arguments", call.arguments);
}

void from_json(const Json& json, AgentToolCall& call) {
  platform::requireObject(json);
  // Fields are filled in turn, so a throw at a later member leaves the earlier ones overwritten.
  call.id = platform::required<std::string>(json, "id");
  call.name = platform::required<std::string>(json, "name");
  // JSON null is a valid argument value here, not a missing one.
  call.arguments = platform::requiredAllowingNull<JSONValue>(json, "arguments");
}

}  // namespace brivel::agent
