#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/messages/agent_message.hpp"

namespace brivel::agent {

/// Emitted at the start of each user turn (not for mailbox turns), before the agent core is
/// prompted. A plain value.
struct BeforeAgentStartHookEvent {
  /// What a handler may change for this turn; an absent field changes nothing.
  struct Result {
    /// Messages put in front of the turn's own messages; an empty list changes nothing.
    std::optional<std::vector<AgentMessage>> messages{};
    /// Replaces the resolved system prompt until the next user or mailbox turn sets one.
    std::optional<std::string> systemPrompt{};
  };

  /// The text blocks of the user's message joined with "\n".
  std::string prompt;
  /// The system prompt resolved for this turn.
  std::string systemPrompt;
};

}  // namespace brivel::agent
