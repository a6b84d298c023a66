#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/reasoning_level.hpp"

namespace brivel::agent {

/// Settings changes and message appends that arrived while a harness operation ran, applied
/// when it ends. A plain value.
struct PendingMutations {
  /// In arrival order.
  std::vector<AgentMessage> appendMessages{};
  std::optional<Model> model{};
  std::optional<ReasoningLevel> reasoningLevel{};
  /// An empty list held here is a change: it turns every tool off.
  std::optional<std::vector<std::string>> activeToolNames{};

  [[nodiscard]] bool hasAny() const noexcept {
    return !appendMessages.empty() || model || reasoningLevel || activeToolNames;
  }
};

}  // namespace brivel::agent
