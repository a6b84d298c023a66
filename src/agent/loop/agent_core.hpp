#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/ai/assistant_message_snapshot.hpp"
#include "agent/ai/cache_retention.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/ai/transport.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/loop/agent_context.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "agent/loop/agent_loop_event.hpp"
#include "agent/loop/agent_state.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/loop/pending_message_queue.hpp"
#include "agent/loop/queue_mode.hpp"
#include "agent/loop/subscription_token.hpp"
#include "agent/loop/tool_execution_mode.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/content_block.hpp"
#include "agent/messages/reasoning_level.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

class ExecutionEnv;

/// Receives every event of the core's runs with the run's signal, after the state holds the
/// event's change. It may read the state and call steer, abort, the setters and prompt (which
/// is refused during a run) on the core; it must never wait for the run to end (waitForIdle,
/// or the caller of prompt), since the run waits for it. Must not throw.
using AgentListener =
    std::function<void(const AgentLoopEvent&, const std::shared_ptr<platform::CancellationSignal>&)>;

/// One agent: its state, settings, hooks, steering queue and listeners, and the run in
/// progress. Runs one prompt at a time on a thread of its own; every public operation may be
/// called from any thread, listeners included.
///
/// Locking: `mutex_` guards the fields and is never held while calling out (listeners, the
/// stream function, hooks, tools) or while waiting for a run. `deliveryMutex_` serialises the
/// delivery of events, so listeners see the events of one run one at a time and in the order
/// they reached the core, also when a parallel tool batch emits from several threads; it is
/// taken before `mutex_` and never while waiting for a run.
///
/// The core must outlive every call into it; its destructor aborts a run in progress and joins
/// the run's thread, so it must not be destroyed from a listener.
class AgentCore {
 public:
  /// Fn of one run: takes the signal and the emit function, runs the loop, may throw.
  using Executor = std::function<void(const std::shared_ptr<platform::CancellationSignal>&,
                                      const AgentLoopEmit&)>;

  /// Starts idle, on a DefaultExecutionEnv that refuses every command and file operation.
  /// The usual choices are ToolExecutionMode::parallel and QueueMode::oneAtATime.
  AgentCore(AgentState initialState, std::optional<Transport> transport,
            ToolExecutionMode toolExecution, QueueMode steeringMode,
            std::optional<std::string> sessionId, std::optional<int64_t> maxRetryDelayMs,
            std::optional<CacheRetention> cacheRetention, StreamFn streamFn,
            ConvertToLlmFn convertToLlm);
  ~AgentCore();

  AgentCore(const AgentCore&) = delete;
  AgentCore& operator=(const AgentCore&) = delete;

  /// A copy of the state now.
  [[nodiscard]] AgentState state() const;

  // Settings and hooks; a change reaches the runs started afterwards.
  [[nodiscard]] std::optional<Transport> transport() const;
  void setTransport(std::optional<Transport> transport);
  [[nodiscard]] std::optional<int64_t> maxRetryDelayMs() const;
  void setMaxRetryDelayMs(std::optional<int64_t> maxRetryDelayMs);
  [[nodiscard]] ToolExecutionMode toolExecution() const;
  void setToolExecution(ToolExecutionMode toolExecution);
  [[nodiscard]] std::optional<std::string> sessionId() const;
  void setSessionId(std::optional<std::string> sessionId);
  [[nodiscard]] std::optional<CacheRetention> cacheRetention() const;
  void setCacheRetention(std::optional<CacheRetention> cacheRetention);
  [[nodiscard]] std::shared_ptr<ExecutionEnv> env() const;
  void setEnv(std::shared_ptr<ExecutionEnv> env);
  /// Also drops a conversion set by setConvertMessageToLlm.
  void setConvertToLlm(ConvertToLlmFn convertToLlm);
  /// Converts each message on its own, so a run converts a message once rather than on every
  /// request; replaces the conversion set by setConvertToLlm.
  void setConvertMessageToLlm(ConvertMessageToLlmFn convertMessageToLlm);
  void setStreamFn(StreamFn streamFn);
  void setGetApiKey(GetApiKeyFn getApiKey);
  void setTransformContext(TransformContextFn transformContext);
  void setBeforeToolCall(BeforeToolCallFn beforeToolCall);
  void setAfterToolCall(AfterToolCallFn afterToolCall);
  void setOnPayload(std::function<JSONValue(JSONValue)> onPayload);
  void setOnResponse(std::function<void(const ProviderResponseMeta&)> onResponse);
  void setShouldStopAfterTurn(ShouldStopAfterTurnFn shouldStopAfterTurn);

  // State fields the client configures; each replaces that one field.
  void setSystemPrompt(std::string systemPrompt);
  void setModel(Model model);
  void setReasoningLevel(ReasoningLevel reasoningLevel);
  void setTools(std::vector<std::shared_ptr<const AgentTool>> tools);
  void setMessages(std::vector<AgentMessage> messages);

  /// The first token has id 1. A listener subscribed during a delivery is first called for
  /// the next event.
  SubscriptionToken subscribe(AgentListener listener);
  /// An unknown token changes nothing. A listener removed during a delivery is not called for
  /// the rest of it.
  void unsubscribe(SubscriptionToken token);

  /// Queues a message that the running loop (or the next run) picks up between turns.
  void steer(AgentMessage message);
  [[nodiscard]] bool hasQueuedMessages() const;
  [[nodiscard]] QueueMode steeringMode() const;
  void setSteeringMode(QueueMode mode);
  void clearSteeringQueue();
  /// The steering queue is the only queue.
  void clearAllQueues();

  /// The active run's signal; absent when idle.
  [[nodiscard]] std::shared_ptr<platform::CancellationSignal> currentSignal() const;
  /// Cancels the active run's signal and returns at once; nothing when idle.
  void abort();
  /// Blocks until the run active at the call has ended and the core left it; returns at once
  /// when idle. Never throws.
  void waitForIdle();
  /// Empties the conversation, the run state, the error and the steering queue. Does not abort
  /// a run, whose later events keep changing the state.
  void reset();

  /// Runs the loop with `messages` as prompts and blocks until the core is idle again. Throws
  /// the run's AgentError when it failed (AgentError::cancelled after abort), or an internal
  /// error at once when a run is active.
  void prompt(std::vector<AgentMessage> messages);
  /// One user message: a text block holding `text`, then `images` in order.
  void prompt(const std::string& text, const std::vector<ContentBlock>& images);
  /// Resumes the conversation without a prompt of its own: after an assistant message, with
  /// the steering messages drained now as prompts. Throws as prompt, and refuses an empty
  /// conversation and an assistant message with nothing queued.
  void continueRun();

 private:
  struct Subscriber {
    SubscriptionToken token;
    std::shared_ptr<const AgentListener> listener;
  };
  using Subscribers = std::vector<Subscriber>;

  struct ActiveRun {
    std::shared_future<std::optional<AgentError>> done;
    std::shared_ptr<platform::CancellationSignal> signal;
  };

  [[nodiscard]] AgentContext createContextSnapshotLocked() const;
  [[nodiscard]] AgentLoopConfig createLoopConfigLocked(bool skipInitialSteeringPoll);
  [[nodiscard]] std::vector<AgentMessage> drainSteeringQueue();
  // Records the run and marks the state as streaming; `mutex_` is held by the caller, who has
  // checked that no run is active.
  [[nodiscard]] std::pair<ActiveRun, std::promise<std::optional<AgentError>>> beginRunLocked();
  // Starts a thread for a run; then, holding `mutex_`, asks `prepareLocked` for the run's
  // executor (it throws to refuse the run), records the run and lets the thread go. A run is
  // thus recorded only once its thread exists: a thread the system refuses leaves the core
  // idle. Blocks until the run ended; throws its error.
  void startRun(const std::function<Executor()>& prepareLocked);
  void processEvent(const AgentLoopEvent& event,
                    const std::shared_ptr<platform::CancellationSignal>& signal);
  void applyLocked(const AgentLoopEvent& event);
  // Whether `token` is still subscribed, `seen` being the list a delivery started with.
  [[nodiscard]] bool isSubscribed(const std::shared_ptr<const Subscribers>& seen,
                                  SubscriptionToken token) const;
  void clearStreamingMessageLocked();
  [[nodiscard]] AgentError handleRunFailure(const std::exception_ptr& error,
                                            const std::shared_ptr<platform::CancellationSignal>& signal);
  void finishRun();

  mutable std::mutex mutex_;
  std::mutex deliveryMutex_;
  AgentState state_;
  // The streaming assistant message while updates arrive, shared with the events; it stands
  // for state_.streamingMessage, which state() fills from it outside the lock, so an update
  // costs the same however long the reply has grown.
  std::optional<AssistantMessageSnapshot> streamingSnapshot_;
  std::optional<Transport> transport_;
  std::optional<int64_t> maxRetryDelayMs_;
  ToolExecutionMode toolExecution_;
  std::optional<std::string> sessionId_;
  std::optional<CacheRetention> cacheRetention_;
  std::shared_ptr<ExecutionEnv> env_;
  ConvertToLlmFn convertToLlm_;
  ConvertMessageToLlmFn convertMessageToLlm_;
  TransformContextFn transformContext_;
  StreamFn streamFn_;
  GetApiKeyFn getApiKey_;
  BeforeToolCallFn beforeToolCall_;
  AfterToolCallFn afterToolCall_;
  std::function<JSONValue(JSONValue)> onPayload_;
  std::function<void(const ProviderResponseMeta&)> onResponse_;
  ShouldStopAfterTurnFn shouldStopAfterTurn_;
  PendingMessageQueue steeringQueue_;
  // In subscription order. Replaced, never changed in place: a delivery holds the list it
  // started with at the cost of a reference count, and sees a change by the pointer.
  std::shared_ptr<const Subscribers> subscribers_ = std::make_shared<const Subscribers>();
  uint64_t nextListenerId_ = 0;
  std::optional<ActiveRun> activeRun_;

  // Guards runThread_ alone, so a new run can take the slot without holding `mutex_`.
  std::mutex runThreadMutex_;
  // Declared last: joined before the state it uses is destroyed.
  std::jthread runThread_;
};

}  // namespace brivel::agent
