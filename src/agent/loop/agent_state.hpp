#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/reasoning_level.hpp"

namespace brivel::agent {

/// The observable state of one agent: its configuration, its conversation and what it is doing
/// now. The agent core owns one and hands out copies, so a reader never sees it change.
struct AgentState {
  /// The system prompt of the next model requests; empty means none.
  std::string systemPrompt;
  Model model;
  /// `off` sends no reasoning option.
  ReasoningLevel reasoningLevel = ReasoningLevel::off;
  std::vector<std::shared_ptr<const AgentTool>> tools;
  /// The conversation, oldest first; completed messages only.
  std::vector<AgentMessage> messages{};
  /// True while a run is active.
  bool isStreaming = false;
  /// The message being produced, as far as it has arrived; absent between messages.
  std::optional<AgentMessage> streamingMessage{};
  /// Identifiers of the tool calls that started executing and have not yet ended.
  std::set<std::string> pendingToolCalls{};
  /// The text of the latest failure of the current or last run; cleared when a run starts.
  std::optional<std::string> errorMessage{};
};

}  // namespace brivel::agent
