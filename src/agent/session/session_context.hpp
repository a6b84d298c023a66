#pragma once

#include <optional>
#include <vector>

#include "agent/messages/agent_message.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "agent/session/model_ref.hpp"

namespace brivel::agent {

/// What the model is given from one branch of a session: the messages in conversation order,
/// and the reasoning level and model in force at the branch's end. Made by
/// buildSessionContext; a plain value with no stored form.
struct SessionContext {
  std::vector<AgentMessage> messages;
  ReasoningLevel reasoningLevel = ReasoningLevel::off;
  /// Absent when the branch names no model.
  std::optional<ModelRef> model;
};

}  // namespace brivel::agent
