#include "agent/loop/turn_loop.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "agent/errors/agent_error.hpp"
#include "agent/loop/assistant_response_streaming.hpp"
#include "agent/loop/mutable_context.hpp"
#include "agent/loop/tool_call_execution.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

// Run identifiers are upper case, unlike message identifiers.
std::string newRunId() {
  auto text = platform::newUuidV4();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char letter) { return static_cast<char>(std::toupper(letter)); });
  return text;
}

std::vector<AgentMessage> pollSteering(const AgentLoopConfig& config) {
  return config.getSteeringMessages ? config.getSteeringMessages() : std::vector<AgentMessage>{};
}

// The messages a run adds, shown to the stop hook after every turn. The hook shares the list
// rather than getting a copy: a copy per turn would make each step of a long run cost more
// than the one before. A change made while the hook's list is still held elsewhere copies
// first, so the list it was shown never changes.
class AddedMessages {
 public:
  explicit AddedMessages(std::vector<AgentMessage> messages)
      : messages_(std::make_shared<std::vector<AgentMessage>>(std::move(messages))) {}

  void push_back(AgentMessage message) { writable().push_back(std::move(message)); }
  [[nodiscard]] std::shared_ptr<const std::vector<AgentMessage>> shared() const {
    return messages_;
  }
  [[nodiscard]] const std::vector<AgentMessage>& list() const { return *messages_; }
  /// The list, moved out when nothing else holds it.
  [[nodiscard]] std::vector<AgentMessage> take() {
    auto& messages = writable();
    return std::move(messages);
  }

 private:
  std::vector<AgentMessage>& writable() {
    if (messages_.use_count() > 1) {
      messages_ = std::make_shared<std::vector<AgentMessage>>(*messages_);
    } else {
      // Pairs with the release of the last other holder, wherever it dropped the list.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *messages_;
  }

  std::shared_ptr<std::vector<AgentMessage>> messages_;
};

void runLoop(MutableContext& ctx, AddedMessages& newMessages, const AgentLoopConfig& config,
             const std::shared_ptr<platform::CancellationSignal>& signal, const AgentLoopEmit& emit,
             const StreamFn& streamFn, const std::string& turnId) {
  auto pendingSteering = pollSteering(config);
  bool isFirstIteration = true;
  bool hasMoreToolCalls = true;
  while (hasMoreToolCalls || !pendingSteering.empty()) {
    signal->throwIfCancelled();
    if (isFirstIteration) {
      isFirstIteration = false;
    } else {
      emit(AgentLoopEvent::turnStart());
    }
    for (auto& message : std::exchange(pendingSteering, {})) {
      emit(AgentLoopEvent::messageStart(message));
      emit(AgentLoopEvent::messageEnd(message));
      ctx.append(message);
      newMessages.push_back(std::move(message));
    }

    std::set<std::string> finishedToolCallIds;
    const auto reply =
        streamAssistantResponse(ctx, config, signal, emit, streamFn, turnId, &finishedToolCallIds);
    newMessages.push_back(AgentMessage::assistant(reply));
    if (reply.stopReason == StopReason::error || reply.stopReason == StopReason::aborted) {
      emit(AgentLoopEvent::turnEnd(AgentMessage::assistant(reply), {}));
      emit(AgentLoopEvent::agentEnd(newMessages.list()));
      return;
    }

    std::vector<AgentToolCall> toolCalls;
    std::set<std::string> cutOffCallIds;
    for (const auto& block : reply.content) {
      const auto* call = block.getIf<AgentToolCallBlock>();
      if (!call) continue;
      toolCalls.push_back(AgentToolCall::from(*call));
      // A reply cut off at the output limit may end inside a call's arguments; only calls the
      // stream finished are complete.
      if (reply.stopReason == StopReason::length && finishedToolCallIds.count(call->id) == 0) {
        cutOffCallIds.insert(call->id);
      }
    }

    std::vector<ToolResultMessage> toolResults;
    hasMoreToolCalls = false;
    if (!toolCalls.empty()) {
      auto batch =
          executeToolCalls(ctx, reply, toolCalls, config, signal, emit, cutOffCallIds);
      hasMoreToolCalls = !batch.terminate;
      for (const auto& message : batch.messages) {
        ctx.append(AgentMessage::toolResult(message));
        newMessages.push_back(AgentMessage::toolResult(message));
      }
      toolResults = std::move(batch.messages);
      // An abort during the batch ends the run here: a normal turn end would ask the stop hook
      // and take steering messages into a run that no longer goes on.
      signal->throwIfCancelled();
    }
    emit(AgentLoopEvent::turnEnd(AgentMessage::assistant(reply), toolResults));

    if (config.shouldStopAfterTurn &&
        config.shouldStopAfterTurn(
            ShouldStopAfterTurnContext{reply, toolResults, ctx.snapshot(), newMessages.shared()})) {
      emit(AgentLoopEvent::agentEnd(newMessages.list()));
      return;
    }
    pendingSteering = pollSteering(config);
  }
  emit(AgentLoopEvent::agentEnd(newMessages.list()));
}

}  // namespace

std::vector<AgentMessage> runAgentTurn(const std::vector<AgentMessage>& prompts,
                                       const AgentContext& context, const AgentLoopConfig& config,
                                       const AgentLoopEmit& emit,
                                       const std::shared_ptr<platform::CancellationSignal>& signal,
                                       const StreamFn& streamFn) {
  MutableContext ctx(context);
  ctx.append(prompts);
  AddedMessages newMessages(prompts);
  const auto turnId = newRunId();
  emit(AgentLoopEvent::agentStart());
  emit(AgentLoopEvent::turnStart());
  for (const auto& prompt : prompts) {
    emit(AgentLoopEvent::messageStart(prompt));
    emit(AgentLoopEvent::messageEnd(prompt));
  }
  runLoop(ctx, newMessages, config, signal, emit, streamFn, turnId);
  return newMessages.take();
}

std::vector<AgentMessage> runAgentTurnContinue(
    const AgentContext& context, const AgentLoopConfig& config, const AgentLoopEmit& emit,
    const std::shared_ptr<platform::CancellationSignal>& signal, const StreamFn& streamFn) {
  if (context.messages.empty()) {
    throw AgentError::internalError("Cannot continue: no messages in context");
  }
  if (context.messages.back().getIf<AssistantMessage>()) {
    throw AgentError::internalError("Cannot continue from message role: assistant");
  }
  AddedMessages newMessages({});
  MutableContext ctx(context);
  const auto turnId = newRunId();
  emit(AgentLoopEvent::agentStart());
  emit(AgentLoopEvent::turnStart());
  runLoop(ctx, newMessages, config, signal, emit, streamFn, turnId);
  return newMessages.take();
}

}  // namespace brivel::agent
