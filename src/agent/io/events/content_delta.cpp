/*
 * Codes a streamed piece of a reply as a JSON object with the same three id keys as a completed
 * block, but "delta" in place of "content".
 */
#include "agent/io/events/content_delta.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const ContentDelta& value) {
  json = Json::object();
  platform::set(json, "turnId", value.turnId);
  platform::set(json, "blockId", value.blockId);
  platform::set(json, "llmCallId", value.llmCallId);
  platform::set(json, "delta", value.delta);
}

void from_json(const Json& json, ContentDelta& value) {
  platform::requireObject(json);
  // If any key throws, value still holds what it held before.
  value = ContentDelta{
      .turnId = platform::required<TurnID>(json, "turnId"),
      .blockId = platform::required<ContentBlockID>(json, "blockId"),
      .llmCallId = platform::required<LLMCallID>(json, "llmCallId"),
      .delta = platform::required<ContentDeltaValue>(json, "delta"),
  };
}

}  // namespace brivel::agent
