#pragma once

#include <string>

#include "agent/io/llm_call_id.hpp"
#include "agent/io/tool_call_id.hpp"
#include "agent/io/turn_id.hpp"
#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A tool call of a model reply is complete; the payload of the durable `toolCallCompleted`
/// event, so its JSON form is stored in the event log. The same call may be completed twice
/// (when its block ends and again when the reply ends); the latest completion stands.
/// A plain value.
struct ToolCallCompleted {
  TurnID turnId;
  ToolCallID callId;
  LLMCallID llmCallId;
  std::string name;
  /// The parsed arguments. Any JSON value, null and non-objects included; a JSON null here is
  /// a value, so "arguments" is always written and must be present on reading.
  JSONValue arguments;

  /// Field by field; the name by canonical equivalence, the arguments by JSONValue equality.
  friend bool operator==(const ToolCallCompleted& left, const ToolCallCompleted& right);
};

void to_json(Json& json, const ToolCallCompleted& value);
void from_json(const Json& json, ToolCallCompleted& value);

}  // namespace brivel::agent
