/*
 * Supplies the building blocks of the compaction tests: short makers for messages, a builder that
 * chains session entries into a branch, and a fake stream function that plays back scripted
 * events. Branches go into the cut-point and preparation code, while the fake stream takes the
 * place of a model and keeps the requests for later inspection. The fake and the functions it
 * hands out share one locked state, so what a call records is visible through the object that made
 * the function.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/ai/stream_fn.hpp"
#include "agent/loop/agent_loop_test_support.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/session/session_entry.hpp"
#include "platform/channel.hpp"

namespace brivel::agent::testing {

/// 40 characters: 10 estimated tokens.
inline const std::string kTenTokens(40, 'x');

// A `totalTokens` of 0 stands for a reply without usable usage, so context estimation falls back
// to counting text. Pass a positive number to have the reply act as a usage anchor.
inline AssistantMessage assistantReplyOfTokens(std::vector<AssistantContentBlock> content,
                                               StopReason stopReason = StopReason::stop,
                                               int64_t totalTokens = 0) {
  AssistantMessage message;
  message.content = std::move(content);
  message.stopReason = stopReason;
  message.usage.totalTokens = totalTokens;
  return message;
}

inline AgentMessage assistantText(std::string text, int64_t totalTokens = 0,
                                  StopReason stopReason = StopReason::stop) {
  return AgentMessage::assistant(assistantReplyOfTokens(
      {AssistantContentBlock::text(std::move(text), std::nullopt)}, stopReason, totalTokens));
}

inline AgentMessage assistantToolCall(std::string name, std::string path) {
  // The braces matter: elements of a braced list are evaluated from left to right, so the id
  // "call-" + path is built before `path` is moved into the arguments.
  return AgentMessage::assistant(
      assistantReplyOfTokens({AssistantContentBlock::toolCall(AgentToolCallBlock{
          "call-" + path, std::move(name),
          JSONValue::object({{"path", JSONValue(std::move(path))}}), std::nullopt})}));
}

inline AgentMessage toolResultText(std::string text) {
  ToolResultMessage result;
  // The id is fixed and does not pair up with the "call-" + path ids of `assistantToolCall`. A
  // test that needs matching calls and results has to set the ids itself.
  result.toolCallId = "call";
  result.toolName = "read";
  result.content = {ContentBlock::text(std::move(text))};
  return AgentMessage::toolResult(std::move(result));
}

/// Builds a chain of entries, each the child of the one before, with ids "e0", "e1", ….
class BranchBuilder {
 public:
  // The methods return a reference to the builder. A chain that starts from a temporary must be
  // stored by value, as `const auto branch = ...` does by copying; a reference would dangle once
  // the statement ends.
  BranchBuilder& message(AgentMessage message) {
    return add(SessionEntry::message(MessageEntry{nextId(), parent(), 1000, std::move(message)}));
  }
  BranchBuilder& modelChange() {
    return add(SessionEntry::modelChange(ModelChangeEntry{nextId(), parent(), 1000, "p", "m"}));
  }
  BranchBuilder& label() {
    return add(SessionEntry::label(LabelEntry{nextId(), parent(), 1000, "e0", "label"}));
  }
  // Takes the kept id first and the summary second, while CompactionEntry wants them the other way
  // round. The kept id is not checked against the chain, so a test can name an entry that does not
  // exist.
  BranchBuilder& compaction(std::string firstKeptEntryId, std::string summary,
                            std::optional<JSONValue> details = std::nullopt,
                            std::optional<bool> fromHook = std::nullopt) {
    return add(SessionEntry::compaction(
        CompactionEntry{nextId(), parent(), 1000, std::move(summary), std::move(firstKeptEntryId),
                        50, std::move(details), fromHook}));
  }
  BranchBuilder& branchSummary(std::string summary, std::optional<JSONValue> details = std::nullopt,
                               std::optional<bool> fromHook = std::nullopt) {
    return add(SessionEntry::branchSummary(BranchSummaryEntry{
        nextId(), parent(), 1000, "from", std::move(summary), std::move(details), fromHook}));
  }
  BranchBuilder& customMessage(std::string text, bool display = true) {
    return add(SessionEntry::customMessage(CustomMessageEntry{nextId(),
                                                              parent(),
                                                              1000,
                                                              "note",
                                                              {ContentBlock::text(std::move(text))},
                                                              display,
                                                              std::nullopt}));
  }

  [[nodiscard]] const std::vector<SessionEntry>& entries() const { return entries_; }

 private:
  // The number of entries so far is the index of the next one, so "e4" sits at index 4. Tests rely
  // on this to translate between ids and cut indices. It must run before `add` stores the entry.
  std::string nextId() const { return "e" + std::to_string(entries_.size()); }
  std::optional<std::string> parent() const {
    // The first entry is the root and has no parent.
    if (entries_.empty()) return std::nullopt;
    return entries_.back().id();
  }
  BranchBuilder& add(SessionEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
  }

  std::vector<SessionEntry> entries_;
};

/// A stream function that answers each request with the next scripted list of events (the
/// last list again once they run out) and records what it was asked. Thread-safe.
class ScriptedStreamFn {
 public:
  struct Request {
    Context context;
    std::optional<int64_t> maxTokens;
    std::optional<std::string> apiKey;
  };

  // Needs at least one list: the lookup in `streamFn` takes the smaller of two sizes minus one,
  // which has no valid result for an empty script.
  explicit ScriptedStreamFn(std::vector<std::vector<AssistantMessageEvent>> replies)
      : state_(std::make_shared<State>()) {
    state_->replies = std::move(replies);
  }

  /// A reply that ends with done (or error, for an error or aborted stop) carrying `message`.
  static std::vector<AssistantMessageEvent> finalReply(const AssistantMessage& message) {
    if (message.stopReason == StopReason::error || message.stopReason == StopReason::aborted) {
      // The start event already carries the whole message, so what tells a finished reply from a
      // cut-off one is the terminal event after it.
      return {AssistantMessageEvent::start(message),
              AssistantMessageEvent::error(message.stopReason, message)};
    }
    return {AssistantMessageEvent::start(message),
            AssistantMessageEvent::done(message.stopReason, message)};
  }

  [[nodiscard]] StreamFn streamFn() const {
    // Captures the shared state by value, not `this`, so the function stays usable after the
    // ScriptedStreamFn is gone and still records into the same list.
    return [state = state_](const Model&, const Context& context, const StreamOptions& options) {
      std::vector<AssistantMessageEvent> events;
      {
        std::scoped_lock lock(state->mutex);
        state->requests.push_back({context, options.maxTokens, options.apiKey});
        // The current request is already in the list, so the first one gives index 0. With two
        // scripted lists, a third request gives min(3, 2) - 1 = 1, the last list again.
        const auto index = std::min(state->requests.size(), state->replies.size()) - 1;
        // Copied rather than moved, since the same list may have to answer later requests. The
        // copy also lets the sending below run without the lock.
        events = state->replies[index];
      }
      auto channel = platform::Channel<AssistantMessageEvent>::make();
      for (auto& event : events) channel.sender.send(std::move(event));
      // Closing the channel ends the stream even when the script holds no terminal event, which is
      // how a test produces an unfinished reply without hanging the reader.
      channel.sender.finish();
      return std::move(channel.receiver);
    };
  }

  [[nodiscard]] std::vector<Request> requests() const {
    // Returns a copy made under the lock, so the caller can go through it while other requests are
    // still being recorded.
    std::scoped_lock lock(state_->mutex);
    return state_->requests;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::vector<AssistantMessageEvent>> replies;
    std::vector<Request> requests;
  };
  std::shared_ptr<State> state_;
};

/// The text of a request's one user message.
inline std::string promptTextOf(const ScriptedStreamFn::Request& request) {
  // The request must open with a user message whose first block is text. `at` throws on an empty
  // list, but the pointers from `getIf` are used unchecked.
  const auto* user = request.context.messages.at(0).getIf<UserMessage>();
  return user->content.at(0).getIf<ContentBlock::Text>()->text;
}

}  // namespace brivel::agent::testing
