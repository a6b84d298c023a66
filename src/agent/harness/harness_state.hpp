#pragma once

#include <string>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/reasoning_level.hpp"

namespace brivel::agent {

/// The session-level settings a harness owns, and the messages queued for its next user turn.
/// A plain value.
struct HarnessState {
  std::string sessionId;
  Model model;
  ReasoningLevel reasoningLevel = ReasoningLevel::off;
  /// Names of the tools offered to the model, in order.
  std::vector<std::string> activeToolNames;
  std::vector<AgentMessage> nextTurnQueue;
};

}  // namespace brivel::agent
