#pragma once

#include "agent/io/content_block_id.hpp"
#include "agent/io/events/content_delta_value.hpp"
#include "agent/io/llm_call_id.hpp"
#include "agent/io/turn_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A piece of a text block of a model reply that has just arrived; the payload of the live-only
/// `contentDelta` event. A block's text so far is its deltas joined in event order. A plain value.
struct ContentDelta {
  TurnID turnId;
  /// The same for every delta and completion of one block, distinct between blocks of a call.
  ContentBlockID blockId;
  LLMCallID llmCallId;
  ContentDeltaValue delta;

  bool operator==(const ContentDelta&) const = default;
};

void to_json(Json& json, const ContentDelta& value);
void from_json(const Json& json, ContentDelta& value);

}  // namespace brivel::agent
