/*
 * Compares assistant replies and converts them to and from their flat JSON object. The content
 * blocks, usage and stop reason are converted by their own types' functions; the code here fixes
 * the key names and decides what a missing key means.
 */
#include "agent/messages/assistant_message.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

using platform::optional;
using platform::required;
using platform::set;
using platform::setIfPresent;
using platform::textEquals;

bool operator==(const AssistantMessage& left, const AssistantMessage& right) {
  // Blocks are compared position by position, so the same blocks in another order make a different
  // reply.
  return left.content == right.content && textEquals(left.api, right.api) &&
         textEquals(left.provider, right.provider) &&
         textEquals(left.model, right.model) &&
         textEquals(left.responseModel, right.responseModel) &&
         textEquals(left.responseId, right.responseId) && textEquals(left.turnId, right.turnId) &&
         left.diagnostics == right.diagnostics && left.usage == right.usage &&
         left.stopReason == right.stopReason && textEquals(left.errorMessage, right.errorMessage) &&
         left.timestamp == right.timestamp &&
         textEquals(left.messageId, right.messageId);
}

void to_json(Json& json, const AssistantMessage& message) {
  json = Json::object();
  set(json, "role", std::string("assistant"));
  set(json, "content", message.content);
  set(json, "api", message.api);
  set(json, "provider", message.provider);
  set(json, "model", message.model);
  // An absent optional leaves its key out, which the reader turns back into an absent optional.
  setIfPresent(json, "responseModel", message.responseModel);
  setIfPresent(json, "responseId", message.responseId);
  setIfPresent(json, "turnId", message.turnId);
  setIfPresent(json, "diagnostics", message.diagnostics);
  set(json, "usage", message.usage);
  set(json, "stopReason", message.stopReason);
  setIfPresent(json, "errorMessage", message.errorMessage);
  set(json, "timestamp", message.timestamp);
}

// Fields are assigned one at a time straight into the record, so a throw partway leaves it partly
// filled: with "timestamp" missing, the content and model are already replaced. A caller should
// discard the record on failure.
void from_json(const Json& json, AssistantMessage& message) {
  platform::requireObject(json);
  message.content = required<std::vector<AssistantContentBlock>>(json, "content");
  message.api = required<std::string>(json, "api");
  message.provider = required<std::string>(json, "provider");
  message.model = required<std::string>(json, "model");
  message.responseModel = optional<std::string>(json, "responseModel");
  message.responseId = optional<std::string>(json, "responseId");
  message.turnId = optional<std::string>(json, "turnId");
  message.diagnostics = optional<std::vector<JSONValue>>(json, "diagnostics");
  // The writer sets "usage" and "stopReason" unconditionally, so a record stored without them
  // gains both keys, holding these defaults, when it is written again.
  message.usage = platform::valueOr<Usage>(json, "usage", Usage{});
  message.stopReason = platform::valueOr<StopReason>(json, "stopReason", StopReason::stop);
  message.errorMessage = optional<std::string>(json, "errorMessage");
  // Required although the field has a default: that default is the current time, and falling back
  // to it would quietly date an old reply to the moment it was read.
  message.timestamp = required<int64_t>(json, "timestamp");
  // messageId stays the fresh one every new record is made with: drawing a second would only
  // waste it. Decoding always fills a newly made record.
}

}  // namespace brivel::agent
