#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/ai/context.hpp"
#include "agent/ai/tool.hpp"
#include "agent/loop/agent_context.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/llm_message.hpp"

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
      : current_(std::make_shared<AgentContext>(context)) {
    if (!context.systemPrompt.empty()) request_.systemPrompt = context.systemPrompt;
    // Tools are immutable and a run's set never changes, so one reading, shared, serves every
    // request of the run: building or copying each schema per request would cost every step,
    // and a provider that wrote the list for an earlier request knows it again by its identity.
    if (context.tools.empty()) return;
    std::vector<Tool> definitions;
    definitions.reserve(context.tools.size());
    for (const auto& tool : context.tools) definitions.push_back(tool->definition());
    request_.tools = std::make_shared<const std::vector<Tool>>(std::move(definitions));
  }

  void append(const std::vector<AgentMessage>& added) {
    auto& messages = writable().messages;
    messages.insert(messages.end(), added.begin(), added.end());
  }
  void append(AgentMessage message) { writable().messages.push_back(std::move(message)); }
  /// Overwrites the last message; the caller guarantees there is one.
  void replaceLast(AgentMessage message) {
    auto& messages = writable().messages;
    if (converted_.size() == messages.size()) {
      if (isRequestConverted_ && converted_.back()) request_.messages.pop_back();
      converted_.pop_back();
    }
    messages.back() = std::move(message);
  }
  /// The three fields now; later changes do not reach it.
  [[nodiscard]] std::shared_ptr<const AgentContext> snapshot() const { return current_; }

  /// Empty means none.
  [[nodiscard]] const std::string& systemPrompt() const { return current_->systemPrompt; }
  [[nodiscard]] const std::vector<AgentMessage>& messages() const { return current_->messages; }
  [[nodiscard]] const std::vector<std::shared_ptr<const AgentTool>>& tools() const {
    return current_->tools;
  }
  /// The content of the run's next request: the system prompt and the tools' definitions,
  /// each left absent when empty, with `messages`. Valid until the next call.
  [[nodiscard]] const Context& requestWith(std::vector<LLMMessage> messages) {
    request_.messages = std::move(messages);
    isRequestConverted_ = false;
    return request_;
  }
  /// As requestWith, the messages being the working list with each message converted by
  /// `convert`, which only messages added or replaced since the last call go through. Every
  /// call must pass the same conversion. The request's list is kept and extended, not built
  /// anew: a step of a long run would otherwise copy every record of its conversation.
  [[nodiscard]] const Context& requestWithConverted(
      const std::function<std::optional<LLMMessage>(const AgentMessage&)>& convert);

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
  Context request_;
  // The conversions of the working list's first messages, one per message.
  std::vector<std::optional<LLMMessage>> converted_;
  // True while request_.messages holds exactly the conversions in converted_ that are present.
  bool isRequestConverted_ = false;
};

}  // namespace brivel::agent
