#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/loop/agent_context.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/messages/agent_message.hpp"

namespace brivel::agent {

/// The working copy of the conversation during one run, shared by the turn loop, the streaming
/// step and the tool step. No lock: only the run's own thread touches it; the threads of a
/// parallel tool batch never do (they are handed snapshots).
class MutableContext {
 public:
  explicit MutableContext(const AgentContext& context)
      : systemPrompt(context.systemPrompt), messages(context.messages), tools(context.tools) {}

  void append(const std::vector<AgentMessage>& added) {
    messages.insert(messages.end(), added.begin(), added.end());
  }
  void append(AgentMessage message) { messages.push_back(std::move(message)); }
  /// Overwrites the last message; the caller guarantees there is one.
  void replaceLast(AgentMessage message) { messages.back() = std::move(message); }
  /// A value copy of the three fields now; later changes do not reach it.
  [[nodiscard]] AgentContext snapshot() const { return AgentContext{systemPrompt, messages, tools}; }

  /// Empty means none.
  std::string systemPrompt;
  std::vector<AgentMessage> messages;
  std::vector<std::shared_ptr<const AgentTool>> tools;
};

}  // namespace brivel::agent
