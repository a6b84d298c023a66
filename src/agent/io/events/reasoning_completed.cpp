/*
 * Compares finished reasoning blocks and converts them to and from JSON, where the signature is
 * the one key that may be missing.
 */
#include "agent/io/events/reasoning_completed.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// Content and signature go through platform::textEquals, so equal values may still differ in their
// bytes.
bool operator==(const ReasoningCompleted& left, const ReasoningCompleted& right) {
  return left.turnId == right.turnId && left.blockId == right.blockId &&
         left.llmCallId == right.llmCallId &&
         platform::textEquals(left.content, right.content) &&
         platform::textEquals(left.signature, right.signature) && left.redacted == right.redacted;
}

void to_json(Json& json, const ReasoningCompleted& value) {
  json = Json::object();
  platform::set(json, "turnId", value.turnId);
  platform::set(json, "blockId", value.blockId);
  platform::set(json, "llmCallId", value.llmCallId);
  platform::set(json, "content", value.content);
  // An empty signature is still written; only an absent one leaves the key out.
  platform::setIfPresent(json, "signature", value.signature);
  platform::set(json, "redacted", value.redacted);
}

void from_json(const Json& json, ReasoningCompleted& value) {
  platform::requireObject(json);
  // The new value is complete before it is assigned, so a required key that throws leaves the
  // target as it was, and an absent signature clears an old one.
  value = ReasoningCompleted{
      .turnId = platform::required<TurnID>(json, "turnId"),
      .blockId = platform::required<ContentBlockID>(json, "blockId"),
      .llmCallId = platform::required<LLMCallID>(json, "llmCallId"),
      .content = platform::required<std::string>(json, "content"),
      .signature = platform::optional<std::string>(json, "signature"),
      .redacted = platform::required<bool>(json, "redacted"),
  };
}

}  // namespace brivel::agent
