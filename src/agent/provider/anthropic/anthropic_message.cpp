/*
 * Converts request messages and their roles to and from JSON. A message is an object with a role
 * and an array of content blocks, both required on reading.
 */
#include "agent/provider/anthropic/anthropic_message.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(AnthropicMessageRole role) {
  switch (role) {
    case AnthropicMessageRole::user:
      return "user";
    case AnthropicMessageRole::assistant:
      return "assistant";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; it is written as
  // user.
  return "user";
}

void to_json(Json& json, const AnthropicMessageRole& role) { json = toString(role); }

void from_json(const Json& json, AnthropicMessageRole& role) {
  const auto text = platform::decodeString(json);
  if (text == "user") {
    role = AnthropicMessageRole::user;
    return;
  }
  if (text == "assistant") {
    role = AnthropicMessageRole::assistant;
    return;
  }
  // The match is exact, so "User" or "system" ends here instead of becoming a default role.
  platform::throwUnknownCase("AnthropicMessageRole", text);
}

void to_json(Json& json, const AnthropicMessage& message) {
  json = Json::object();
  platform::set(json, "role", message.role);
  platform::set(json, "content", message.content);
}

void from_json(const Json& json, AnthropicMessage& message) {
  platform::requireObject(json);
  message.role = platform::required<AnthropicMessageRole>(json, "role");
  message.content = platform::required<std::vector<AnthropicContentBlock>>(json, "content");
}

}  // namespace brivel::agent
