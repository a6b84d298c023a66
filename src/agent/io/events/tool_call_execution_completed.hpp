#pragma once

#include "agent/io/events/tool_call_result.hpp"
#include "agent/io/tool_call_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The outcome of one tool execution; the payload of the durable `toolCallExecutionCompleted`
/// event, so its JSON form is stored in the event log. Joined to its call only through
/// `callId`. A plain value.
struct ToolCallExecutionCompleted {
  ToolCallID callId;
  ToolCallResult result;

  bool operator==(const ToolCallExecutionCompleted&) const = default;
};

void to_json(Json& json, const ToolCallExecutionCompleted& value);
void from_json(const Json& json, ToolCallExecutionCompleted& value);

}  // namespace brivel::agent
