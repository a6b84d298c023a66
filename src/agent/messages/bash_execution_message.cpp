/*
 * Compares records of shell commands and converts them to and from their flat JSON object. The two
 * plain flags are written every time and read as false when missing, while the optional fields
 * keep absence as a state of its own.
 */
#include "agent/messages/bash_execution_message.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

using platform::textEquals;

bool operator==(const BashExecutionMessage& left, const BashExecutionMessage& right) {
  // Absent and set optionals differ: no exit code is not equal to exit code 0, nor is an absent
  // `excludeFromContext` equal to false.
  return textEquals(left.command, right.command) &&
         textEquals(left.output, right.output) &&
         left.exitCode == right.exitCode && left.cancelled == right.cancelled &&
         left.truncated == right.truncated &&
         textEquals(left.fullOutputPath, right.fullOutputPath) &&
         left.excludeFromContext == right.excludeFromContext && left.timestamp == right.timestamp &&
         textEquals(left.messageId, right.messageId);
}

void to_json(Json& json, const BashExecutionMessage& message) {
  json = Json::object();
  platform::set(json, "role", std::string("bashExecution"));
  platform::set(json, "command", message.command);
  platform::set(json, "output", message.output);
  // Without an exit code the key is left out, so a reader can tell such a run from one that exited
  // with 0.
  platform::setIfPresent(json, "exitCode", message.exitCode);
  platform::set(json, "cancelled", message.cancelled);
  platform::set(json, "truncated", message.truncated);
  platform::setIfPresent(json, "fullOutputPath", message.fullOutputPath);
  platform::setIfPresent(json, "excludeFromContext", message.excludeFromContext);
  platform::set(json, "timestamp", message.timestamp);
}

void from_json(const Json& json, BashExecutionMessage& message) {
  platform::requireObject(json);
  message.command = platform::required<std::string>(json, "command");
  message.output = platform::required<std::string>(json, "output");
  message.exitCode = platform::optional<int64_t>(json, "exitCode");
  message.cancelled = platform::valueOr<bool>(json, "cancelled", false);
  message.truncated = platform::valueOr<bool>(json, "truncated", false);
  message.fullOutputPath = platform::optional<std::string>(json, "fullOutputPath");
  // Read without a default, unlike "cancelled", so a record lacking the key is written back
  // without it.
  message.excludeFromContext = platform::optional<bool>(json, "excludeFromContext");
  // Comes last, so a record lacking it fails only after the other fields have been overwritten.
  message.timestamp = platform::required<int64_t>(json, "timestamp");
  // messageId stays the fresh one every new record is made with: drawing a second would only
  // waste it. Decoding always fills a newly made record.
}

}  // namespace brivel::agent
