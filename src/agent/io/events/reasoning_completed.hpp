#pragma once

#include <optional>
#include <string>

#include "agent/io/content_block_id.hpp"
#include "agent/io/llm_call_id.hpp"
#include "agent/io/turn_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A finished reasoning block of a model reply; the payload of the durable
/// `reasoningCompleted` event, so its JSON form is stored in the event log. A plain value.
struct ReasoningCompleted {
  TurnID turnId;
  ContentBlockID blockId;
  LLMCallID llmCallId;
  /// The block's whole reasoning text.
  std::string content;
  /// The provider's opaque signature of the block, passed through unchanged. An empty
  /// signature is present and differs from an absent one.
  std::optional<std::string> signature;
  /// True when the provider delivered the block in redacted form. Always written, even false.
  bool redacted = false;

  /// Field by field; texts by canonical equivalence.
  friend bool operator==(const ReasoningCompleted& left, const ReasoningCompleted& right);
};

void to_json(Json& json, const ReasoningCompleted& value);
void from_json(const Json& json, ReasoningCompleted& value);

}  // namespace brivel::agent
