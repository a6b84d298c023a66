/*
 * Converts a whole reply to and from JSON, with the member types' own converters doing the nested
 * work.
 */
#include "agent/provider/anthropic/anthropic_messages_response.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AnthropicMessagesResponse& response) {
  json = Json::object();
  platform::set(json, "id", response.id);
  platform::set(json, "model", response.model);
  platform::setIfPresent(json, "stop_reason", response.stopReason);
  platform::set(json, "content", response.content);
  platform::setIfPresent(json, "usage", response.usage);
}

void from_json(const Json& json, AnthropicMessagesResponse& response) {
  platform::requireObject(json);
  // Members are read straight into the target, so when a later one throws, those before it already
  // hold the new values.
  response.id = platform::required<std::string>(json, "id");
  response.model = platform::required<std::string>(json, "model");
  response.stopReason = platform::optional<AnthropicStopReason>(json, "stop_reason");
  response.content =
      platform::valueOr<std::vector<AnthropicResponseContentBlock>>(json, "content", {});
  response.usage = platform::optional<AnthropicUsage>(json, "usage");
}

}  // namespace brivel::agent
