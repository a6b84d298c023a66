/*
 * Compares tool results and maps them to and from one flat JSON object. Writing puts in a fixed
 * role, which lets LLMMessage choose this record type before the reader here is called. The
 * message identifier takes part in comparison but not in the JSON.
 */
#include "agent/messages/tool_result_message.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

using platform::textEquals;

// Since the identifier is not stored, a record read back from its own JSON does not equal the one
// that was written.
bool operator==(const ToolResultMessage& left, const ToolResultMessage& right) {
  return textEquals(left.toolCallId, right.toolCallId) &&
         textEquals(left.toolName, right.toolName) &&
         left.content == right.content && left.details == right.details &&
         left.isError == right.isError && left.timestamp == right.timestamp &&
         textEquals(left.messageId, right.messageId);
}

void to_json(Json& json, const ToolResultMessage& message) {
  json = Json::object();
  platform::set(json, "role", std::string("toolResult"));
  platform::set(json, "toolCallId", message.toolCallId);
  platform::set(json, "toolName", message.toolName);
  platform::set(json, "content", message.content);
  // Absent details leave the member out.
  platform::setIfPresent(json, "details", message.details);
  platform::set(json, "isError", message.isError);
  platform::set(json, "timestamp", message.timestamp);
}

void from_json(const Json& json, ToolResultMessage& message) {
  platform::requireObject(json);
  message.toolCallId = platform::required<std::string>(json, "toolCallId");
  message.toolName = platform::required<std::string>(json, "toolName");
  message.content = platform::required<std::vector<ContentBlock>>(json, "content");
  message.details = platform::optional<JSONValue>(json, "details");
  // A record without this member reads as a success.
  message.isError = platform::valueOr<bool>(json, "isError", false);
  // Has no default: a missing time is an error and is not replaced by the current time.
  message.timestamp = platform::required<int64_t>(json, "timestamp");
  // messageId stays the fresh one every new record is made with: drawing a second would only
  // waste it. Decoding always fills a newly made record.
}

}  // namespace brivel::agent
