#include "agent/messages/user_message.hpp"

#include <string_view>
#include <utility>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

UserMessage UserMessage::fromText(std::string text) {
  return UserMessage{{ContentBlock::text(std::move(text))}};
}

bool operator==(const UserMessage& left, const UserMessage& right) {
  return left.content == right.content && left.timestamp == right.timestamp &&
         platform::textEquals(left.messageId, right.messageId);
}

void to_json(Json& json, const UserMessage& message) {
  json = Json::object();
  platform::set(json, "role", std::string("user"));
  platform::set(json, "content", message.content);
  platform::set(json, "timestamp", message.timestamp);
}

void from_json(const Json& json, UserMessage& message) {
  platform::requireObject(json);
  message.content = platform::required<std::vector<ContentBlock>>(json, "content");
  message.timestamp = platform::required<int64_t>(json, "timestamp");
  // messageId stays the fresh one every new record is made with: drawing a second would only
  // waste it. Decoding always fills a newly made record.
}

}  // namespace brivel::agent
