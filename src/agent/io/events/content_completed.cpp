/*
 * Codes a finished content block as a JSON object holding three ids and the content, which has a
 * coder of its own.
 */
#include "agent/io/events/content_completed.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const ContentCompleted& value) {
  json = Json::object();
  platform::set(json, "turnId", value.turnId);
  platform::set(json, "blockId", value.blockId);
  platform::set(json, "llmCallId", value.llmCallId);
  platform::set(json, "content", value.content);
}

void from_json(const Json& json, ContentCompleted& value) {
  platform::requireObject(json);
  // The temporary takes all four required keys before the assignment, so value is never left half
  // read.
  value = ContentCompleted{
      .turnId = platform::required<TurnID>(json, "turnId"),
      .blockId = platform::required<ContentBlockID>(json, "blockId"),
      .llmCallId = platform::required<LLMCallID>(json, "llmCallId"),
      .content = platform::required<AgentContent>(json, "content"),
  };
}

}  // namespace brivel::agent
