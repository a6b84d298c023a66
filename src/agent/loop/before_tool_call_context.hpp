#pragma once

#include <memory>

#include "agent/loop/agent_context.hpp"
#include "agent/loop/agent_tool_call.hpp"
#include "agent/messages/assistant_message.hpp"
#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// What the beforeToolCall hook is shown of one call about to run. A plain value.
struct BeforeToolCallContext {
  /// The message that asked for the call.
  AssistantMessage assistantMessage;
  /// The call, arguments as the model sent them.
  AgentToolCall toolCall;
  /// The arguments the tool will run with, prepared and validated.
  JSONValue args;
  /// The conversation when the hook is asked; shared, never changed.
  std::shared_ptr<const AgentContext> context;
};

}  // namespace brivel::agent
