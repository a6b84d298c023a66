#pragma once

#include <string>

#include "agent/io/llm_call_id.hpp"
#include "agent/io/tool_call_id.hpp"
#include "agent/io/turn_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The next fragment of a tool call's arguments as streamed by the model; the payload of the
/// live-only `toolCallDelta` event. A plain value.
struct ToolCallDelta {
  TurnID turnId;
  ToolCallID callId;
  LLMCallID llmCallId;
  /// JSON text exactly as streamed; need not be valid JSON on its own, and may be empty.
  std::string argumentsDelta;

  /// Field by field; the fragment by canonical equivalence.
  friend bool operator==(const ToolCallDelta& left, const ToolCallDelta& right);
};

void to_json(Json& json, const ToolCallDelta& value);
void from_json(const Json& json, ToolCallDelta& value);

}  // namespace brivel::agent
