#pragma once

#include <vector>

#include "agent/messages/assistant_message.hpp"
#include "agent/messages/tool_result_message.hpp"

namespace brivel::agent {

/// Emitted after each completed turn; the answer true ends the run after it. A plain value.
struct ShouldStopAfterTurnHookEvent {
  using Result = bool;

  /// The assistant message that ended the turn.
  AssistantMessage message;
  /// The results of that message's tool calls, possibly none.
  std::vector<ToolResultMessage> toolResults;
};

}  // namespace brivel::agent
