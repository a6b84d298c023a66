#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "agent/loop/agent_context.hpp"
#include "agent/messages/agent_message.hpp"

namespace brivel::agent {

/// The working copy of the conversation during one run, shared by the turn loop, the streaming
/// step and the tool step. No lock: only the run's own thread changes it; the threads of a
/// parallel tool batch only read it and take snapshots, and are joined before it changes again.
///
/// A snapshot shares the working copy rather than copying it: hooks are shown the
/// conversation several times per step, and copying it each time would make a step cost more
/// as the session grows. A change made while a snapshot is still held elsewhere copies first
/// (copy on write), so a snapshot never changes.
class MutableContext {
 public:
  explicit MutableContext(const AgentContext& context)
      : current_(std::make_shared<AgentContext>(context)) {}

  void append(const std::vector<AgentMessage>& added) {
    auto& messages = writable().messages;
    messages.insert(messages.end(), added.begin(), added.end());
  }
  void append(AgentMessage message) { writable().messages.push_back(std::move(message)); }
  /// Overwrites the last message; the caller guarantees there is one.
  void replaceLast(AgentMessage message) { writable().messages.back() = std::move(message); }
  /// The three fields now; later changes do not reach it.
  [[nodiscard]] std::shared_ptr<const AgentContext> snapshot() const { return current_; }

  /// Empty means none.
  [[nodiscard]] const std::string& systemPrompt() const { return current_->systemPrompt; }
  [[nodiscard]] const std::vector<AgentMessage>& messages() const { return current_->messages; }
  [[nodiscard]] const std::vector<std::shared_ptr<const AgentTool>>& tools() const {
    return current_->tools;
  }

 private:
  AgentContext& writable() {
    if (current_.use_count() > 1) {
      current_ = std::make_shared<AgentContext>(*current_);
    } else {
      // Pairs with the release of the last other holder, wherever it dropped its snapshot, so
      // its reads happen before the change.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *current_;
  }

  std::shared_ptr<AgentContext> current_;
};

}  // namespace brivel::agent
