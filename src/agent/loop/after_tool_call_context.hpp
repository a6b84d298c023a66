#pragma once

#include <memory>

#include "agent/loop/agent_context.hpp"
#include "agent/loop/agent_tool_call.hpp"
#include "agent/loop/agent_tool_result.hpp"
#include "agent/messages/assistant_message.hpp"
#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// What the afterToolCall hook is shown of one call that ran. A plain value.
struct AfterToolCallContext {
  AssistantMessage assistantMessage;
  AgentToolCall toolCall;
  /// The arguments the tool ran with.
  JSONValue args;
  /// The result the execution produced.
  AgentToolResult result;
  bool isError = false;
  /// The conversation when the hook is asked; shared, never changed.
  std::shared_ptr<const AgentContext> context;
};

}  // namespace brivel::agent
