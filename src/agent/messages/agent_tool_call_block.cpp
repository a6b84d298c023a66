#include "agent/messages/agent_tool_call_block.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

using platform::textEquals;

bool operator==(const AgentToolCallBlock& left, const AgentToolCallBlock& right) {
  return textEquals(left.id, right.id) &&
         textEquals(left.name, right.name) && left.arguments == right.arguments &&
         textEquals(left.thoughtSignature, right.thoughtSignature);
}

void to_json(Json& json, const AgentToolCallBlock& call) {
  json = Json::object();
  platform::set(json, "type", std::string("toolCall"));
  platform::set(json, "id", call.id);
  platform::set(json, "name", call.name);
  platform::set(json, "arguments", call.arguments);
  platform::setIfPresent(json, "thoughtSignature", call.thoughtSignature);
}

void from_json(const Json& json, AgentToolCallBlock& call) {
  platform::requireObject(json);
  call.id = platform::required<std::string>(json, "id");
  call.name = platform::required<std::string>(json, "name");
  // A present null is the null value, not a missing one: a call whose streamed arguments were
  // not valid JSON holds null, and refusing it would make the stored reply unreadable.
  call.arguments = platform::requiredAllowingNull<JSONValue>(json, "arguments");
  call.thoughtSignature = platform::optional<std::string>(json, "thoughtSignature");
}

}  // namespace brivel::agent
