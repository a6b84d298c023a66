#pragma once

#include <vector>

#include "agent/messages/agent_message.hpp"

namespace brivel::agent {

/// Emitted before every model request of the core, after the extensions transformed the
/// conversation. A plain value.
struct ContextHookEvent {
  /// The list to send instead, whole.
  struct Result {
    std::vector<AgentMessage> messages;
  };

  /// The conversation about to be sent.
  std::vector<AgentMessage> messages;
};

}  // namespace brivel::agent
