/*
 * Copies a tool call out of its content block, compares calls, and converts them to and from JSON.
 * The id and name are required strings, while the arguments may be any JSON value, null included,
 * and so are decoded by a separate route.
 */
#include "agent/core/agent_tool_call.hpp"

#include <string_view>

#include "agent/core/agent_tool_call_block.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

AgentToolCall AgentToolCall::from(const AgentToolCallBlock& block) {
  return {block.id, block.name, block.arguments};
}

bool operator==(const AgentToolCall& left, const AgentToolCall& right) {
  // Id and name are compared through textEquals and not with the string's own ==, while the
  // arguments use the == of JSONValue.
  return platform::textEquals(std::string_view(left.id), std::string_view(right.id)) &&
         platform::textEquals(std::string_view(left.name), std::string_view(right.name)) &&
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
  call.id = platform::required<std::string>(json, "id");
  call.name = platform::required<std::string>(json, "name");
  // JSON null is a valid argument value here, so the member is looked up directly: the
  // required-member helper would refuse it as a missing value.
  const auto* arguments = platform::findMember(json, "arguments");
  // Only an absent key is an error: {"arguments": null} passes and decodes as a null value.
  if (arguments == nullptr) throw platform::JsonDecodingError::keyNotFound("arguments");
  try {
    call.arguments = platform::decode<JSONValue>(*arguments);
  } catch (const platform::JsonDecodingError& error) {
    // The value was decoded on its own, so its key has to be added to the error here.
    throw error.within("arguments");
  }
}

}  // namespace brivel::agent
