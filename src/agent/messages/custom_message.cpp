/*
 * Builds, compares and stores messages of a named custom type. Content passes through
 * ContentBlock's own coding, and messageId takes part in comparison but not in storage, so a
 * message read back does not equal the one that was written.
 */
#include "agent/messages/custom_message.hpp"

#include <string_view>
#include <utility>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

using platform::textEquals;

CustomMessage CustomMessage::fromText(std::string customType, std::string content, bool display,
                                      std::optional<JSONValue> details, int64_t timestamp,
                                      std::string messageId) {
  // Filled by position, so the order must follow the struct's members; the inner braces make the
  // one-element content list.
  return CustomMessage{std::move(customType), {ContentBlock::text(std::move(content))}, display,
                       std::move(details), timestamp, std::move(messageId)};
}

bool operator==(const CustomMessage& left, const CustomMessage& right) {
  return textEquals(left.customType, right.customType) &&
         left.content == right.content && left.display == right.display &&
         left.details == right.details && left.timestamp == right.timestamp &&
         textEquals(left.messageId, right.messageId);
}

void to_json(Json& json, const CustomMessage& message) {
  json = Json::object();
  platform::set(json, "role", std::string("custom"));
  platform::set(json, "customType", message.customType);
  platform::set(json, "content", message.content);
  platform::set(json, "display", message.display);
  platform::setIfPresent(json, "details", message.details);
  platform::set(json, "timestamp", message.timestamp);
}

void from_json(const Json& json, CustomMessage& message) {
  platform::requireObject(json);
  message.customType = platform::required<std::string>(json, "customType");
  message.content = platform::required<std::vector<ContentBlock>>(json, "content");
  // to_json writes "display" even when it is true, so a stored message does not depend on this
  // default.
  message.display = platform::valueOr<bool>(json, "display", true);
  message.details = platform::optional<JSONValue>(json, "details");
  // The field's own default is the current time, so making this member optional would silently
  // stamp an old message with the moment it was read.
  message.timestamp = platform::required<int64_t>(json, "timestamp");
  // messageId stays the fresh one every new record is made with: drawing a second would only
  // waste it. Decoding always fills a newly made record.
}

}  // namespace brivel::agent
