#pragma once

#include "agent/io/events/tool_call_update.hpp"
#include "agent/io/tool_call_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One update reported by a running tool; the payload of the live-only
/// `toolCallExecutionUpdated` event. Joined to its call only through `callId`. A plain value.
struct ToolCallExecutionUpdated {
  ToolCallID callId;
  ToolCallUpdate update;

  bool operator==(const ToolCallExecutionUpdated&) const = default;
};

void to_json(Json& json, const ToolCallExecutionUpdated& value);
void from_json(const Json& json, ToolCallExecutionUpdated& value);

}  // namespace brivel::agent
