#pragma once

#include <memory>
#include <vector>

#include "agent/loop/agent_context.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/assistant_message.hpp"
#include "agent/messages/tool_result_message.hpp"

namespace brivel::agent {

/// What the shouldStopAfterTurn hook is shown after a normally ended turn. A plain value.
struct ShouldStopAfterTurnContext {
  /// The turn's assistant message.
  AssistantMessage message;
  /// The turn's tool results in call order; empty when it called no tools.
  std::vector<ToolResultMessage> toolResults;
  /// The conversation after the turn, its tool results included; shared, never changed.
  std::shared_ptr<const AgentContext> context;
  /// Every message the run added so far, its prompts first; shared, never changed.
  std::shared_ptr<const std::vector<AgentMessage>> newMessages;
};

}  // namespace brivel::agent
