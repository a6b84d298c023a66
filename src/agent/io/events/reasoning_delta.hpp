#pragma once

#include <string>

#include "agent/io/content_block_id.hpp"
#include "agent/io/llm_call_id.hpp"
#include "agent/io/turn_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A piece of a reasoning block of a model reply that has just arrived; the payload of the
/// live-only `reasoningDelta` event. Unlike `ContentDelta`, the piece is a bare string.
/// A plain value.
struct ReasoningDelta {
  TurnID turnId;
  ContentBlockID blockId;
  LLMCallID llmCallId;
  std::string delta;

  /// Field by field; `delta` by canonical equivalence.
  friend bool operator==(const ReasoningDelta& left, const ReasoningDelta& right);
};

void to_json(Json& json, const ReasoningDelta& value);
void from_json(const Json& json, ReasoningDelta& value);

}  // namespace brivel::agent
