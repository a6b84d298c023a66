#pragma once

#include "agent/io/content_block_id.hpp"
#include "agent/io/llm_call_id.hpp"
#include "agent/io/turn_id.hpp"
#include "agent/messages/agent_content.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A finished content block of a model reply; the payload of the durable `contentCompleted`
/// event, so its JSON form is stored in the event log. `content` is the block's whole final
/// content, not what remains after the deltas; a block may be completed more than once, and
/// the latest completion stands. A plain value.
struct ContentCompleted {
  TurnID turnId;
  ContentBlockID blockId;
  LLMCallID llmCallId;
  AgentContent content;

  bool operator==(const ContentCompleted&) const = default;
};

void to_json(Json& json, const ContentCompleted& value);
void from_json(const Json& json, ContentCompleted& value);

}  // namespace brivel::agent
