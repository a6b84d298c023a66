/*
 * Compares user-message payloads and converts them to and from JSON.
 */
#include "agent/io/events/prompted.hpp"

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// Written by hand because the message id is compared with platform::textEquals, where a defaulted
// operator would compare its bytes.
bool operator==(const Prompted& left, const Prompted& right) {
  return left.turnId == right.turnId && platform::textEquals(left.messageId, right.messageId) &&
         left.content == right.content;
}

void to_json(Json& json, const Prompted& payload) {
  json = Json::object();
  platform::set(json, "turnId", payload.turnId);
  // An absent id leaves no key while an empty one is written, which keeps the two apart on
  // reading.
  platform::setIfPresent(json, "messageId", payload.messageId);
  platform::set(json, "content", payload.content);
}

void from_json(const Json& json, Prompted& payload) {
  platform::requireObject(json);
  payload.turnId = platform::required<TurnID>(json, "turnId");
  payload.messageId = platform::optional<std::string>(json, "messageId");
  payload.content = platform::required<std::vector<AgentContent>>(json, "content");
}

}  // namespace brivel::agent
