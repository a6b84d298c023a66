#pragma once

#include <optional>

#include "agent/errors/agent_error.hpp"
#include "agent/messages/assistant_message.hpp"

namespace brivel::agent {

/// Why a run ended with an error, reported once by the agent core in `runFailed`. A plain
/// value.
struct AgentRunFailure {
  /// `cancelled` whenever the run's signal fired or the error was a cancellation.
  AgentError error;
  /// The assistant message as far as it had streamed when the run failed; absent when no
  /// assistant message was streaming.
  std::optional<AssistantMessage> partialAssistant;
};

}  // namespace brivel::agent
