#pragma once

#include <optional>
#include <string>

#include "agent/io/llm_call_id.hpp"
#include "agent/io/tool_call_id.hpp"
#include "agent/io/turn_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A tool-call block has opened in a streamed model reply; the payload of the live-only
/// `toolCallStarted` event. No arguments have arrived yet. A plain value.
struct ToolCallStarted {
  TurnID turnId;
  /// Names the same call in its delta, completion and execution events.
  ToolCallID callId;
  LLMCallID llmCallId;
  /// The tool asked for, when the model has named it yet. An empty name is present.
  std::optional<std::string> name;

  /// Field by field; the name by canonical equivalence.
  friend bool operator==(const ToolCallStarted& left, const ToolCallStarted& right);
};

void to_json(Json& json, const ToolCallStarted& value);
void from_json(const Json& json, ToolCallStarted& value);

}  // namespace brivel::agent
