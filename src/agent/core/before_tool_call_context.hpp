#pragma once

#include "agent/ai/json_value.hpp"
#include "agent/core/agent_context.hpp"
#include "agent/core/agent_tool_call.hpp"
#include "agent/core/assistant_message.hpp"

namespace brivel::agent {

/// What the beforeToolCall hook is shown of one call about to run. A plain value.
struct BeforeToolCallContext {
  /// The message that asked for the call.
  AssistantMessage assistantMessage;
  /// The call, arguments as the model sent them.
  AgentToolCall toolCall;
  /// The arguments the tool will run with, prepared and validated.
  JSONValue args;
  /// The conversation when the hook is asked.
  AgentContext context;
};

}  // namespace brivel::agent
