#include "agent/messages/mailbox_message.hpp"

#include <string_view>
#include <utility>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

MailboxMessage MailboxMessage::fromText(MailboxContent::Kind kind, std::string body,
                                        int64_t timestamp, std::string messageId) {
  return MailboxMessage{std::move(kind), {ContentBlock::text(std::move(body))}, timestamp,
                        std::move(messageId)};
}

bool operator==(const MailboxMessage& left, const MailboxMessage& right) {
  return left.kind == right.kind && left.body == right.body && left.timestamp == right.timestamp &&
         platform::textEquals(left.messageId, right.messageId);
}

void to_json(Json& json, const MailboxMessage& message) {
  json = Json::object();
  platform::set(json, "role", std::string("mailbox"));
  platform::set(json, "kind", message.kind);
  platform::set(json, "body", message.body);
  platform::set(json, "timestamp", message.timestamp);
}

void from_json(const Json& json, MailboxMessage& message) {
  platform::requireObject(json);
  message.kind = platform::required<MailboxContent::Kind>(json, "kind");
  message.body = platform::required<std::vector<ContentBlock>>(json, "body");
  message.timestamp = platform::required<int64_t>(json, "timestamp");
  // messageId stays the fresh one every new record is made with: drawing a second would only
  // waste it. Decoding always fills a newly made record.
}

}  // namespace brivel::agent
