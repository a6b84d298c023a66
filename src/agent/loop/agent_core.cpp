/*
 * Runs one agent loop at a time on a thread of its own while the caller blocks until it ends. A
 * prompt or continuation supplies an executor, startRun claims the core and launches it, and the
 * loop's events come back through processEvent, which updates the state before listeners hear of
 * them. mutex_ guards the state, settings, queue and active run, and it is released before the
 * loop or a listener is called; methods ending in Locked expect it to be held. deliveryMutex_
 * keeps events in order, and runThreadMutex_ guards the thread handle.
 */
#include "agent/loop/agent_core.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "agent/env/default_execution_env.hpp"
#include "agent/errors/error_description.hpp"
#include "agent/loop/turn_loop.hpp"
#include "agent/messages/message_identity.hpp"
#include "agent/messages/user_message.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

constexpr const char* kPromptWhileRunning =
    "Agent is already processing a prompt. Use steer() or followUp() to queue messages, or wait "
    "for completion.";
constexpr const char* kContinueWhileRunning =
    "Agent is already processing. Wait for completion before continuing.";

// Lets a run skip its first steering poll: a continuation whose prompts were just drained off
// the queue must not drain it again before its first model call. The loop polls from its own
// thread, hence the lock.
class PollGate {
 public:
  explicit PollGate(bool skipFirst) : skipFirst_(skipFirst) {}

  // Returns true at most once, because reading the flag also clears it. A gate built with false
  // never skips.
  [[nodiscard]] bool consumeIfSkip() {
    std::scoped_lock lock(mutex_);
    return std::exchange(skipFirst_, false);
  }

 private:
  std::mutex mutex_;
  bool skipFirst_;
};

}  // namespace

// Starts no run. The execution environment is the default one until setEnv replaces it.
AgentCore::AgentCore(AgentState initialState, std::optional<Transport> transport,
                     ToolExecutionMode toolExecution, QueueMode steeringMode,
                     std::optional<std::string> sessionId, std::optional<int64_t> maxRetryDelayMs,
                     std::optional<CacheRetention> cacheRetention, StreamFn streamFn,
                     ConvertToLlmFn convertToLlm)
    : state_(std::move(initialState)),
      transport_(transport),
      maxRetryDelayMs_(maxRetryDelayMs),
      toolExecution_(toolExecution),
      sessionId_(std::move(sessionId)),
      cacheRetention_(cacheRetention),
      env_(std::make_shared<DefaultExecutionEnv>()),
      convertToLlm_(std::move(convertToLlm)),
      streamFn_(std::move(streamFn)),
      steeringQueue_(steeringMode) {}

// This only asks the run to stop. The wait comes when the std::jthread member is destroyed, which
// joins, so that member has to be declared after those the run uses.
AgentCore::~AgentCore() { abort(); }

// After the first update of a streamed reply, state_ holds no streaming message and the snapshot
// has it instead. The snapshot is copied under the lock and turned into a message after its
// release, so the conversion does not hold up the run.
AgentState AgentCore::state() const {
  AgentState state;
  std::optional<AssistantMessageSnapshot> streaming;
  {
    std::scoped_lock lock(mutex_);
    state = state_;
    streaming = streamingSnapshot_;
  }
  if (streaming) state.streamingMessage = streaming->agentMessage();
  return state;
}

// The settings from here to setShouldStopAfterTurn may be changed at any time, but a run keeps the
// copies it took when its executor started, so a later change takes effect with the next run.
std::optional<Transport> AgentCore::transport() const {
  std::scoped_lock lock(mutex_);
  return transport_;
}
void AgentCore::setTransport(std::optional<Transport> transport) {
  std::scoped_lock lock(mutex_);
  transport_ = transport;
}
std::optional<int64_t> AgentCore::maxRetryDelayMs() const {
  std::scoped_lock lock(mutex_);
  return maxRetryDelayMs_;
}
void AgentCore::setMaxRetryDelayMs(std::optional<int64_t> maxRetryDelayMs) {
  std::scoped_lock lock(mutex_);
  maxRetryDelayMs_ = maxRetryDelayMs;
}
ToolExecutionMode AgentCore::toolExecution() const {
  std::scoped_lock lock(mutex_);
  return toolExecution_;
}
void AgentCore::setToolExecution(ToolExecutionMode toolExecution) {
  std::scoped_lock lock(mutex_);
  toolExecution_ = toolExecution;
}
std::optional<std::string> AgentCore::sessionId() const {
  std::scoped_lock lock(mutex_);
  return sessionId_;
}
void AgentCore::setSessionId(std::optional<std::string> sessionId) {
  std::scoped_lock lock(mutex_);
  sessionId_ = std::move(sessionId);
}
std::optional<CacheRetention> AgentCore::cacheRetention() const {
  std::scoped_lock lock(mutex_);
  return cacheRetention_;
}
void AgentCore::setCacheRetention(std::optional<CacheRetention> cacheRetention) {
  std::scoped_lock lock(mutex_);
  cacheRetention_ = cacheRetention;
}
std::shared_ptr<ExecutionEnv> AgentCore::env() const {
  std::scoped_lock lock(mutex_);
  return env_;
}
void AgentCore::setEnv(std::shared_ptr<ExecutionEnv> env) {
  std::scoped_lock lock(mutex_);
  env_ = std::move(env);
}
void AgentCore::setConvertToLlm(ConvertToLlmFn convertToLlm) {
  std::scoped_lock lock(mutex_);
  convertToLlm_ = std::move(convertToLlm);
  // Both converters are handed to the loop, so a per-message one left over from before would
  // disagree with the new whole-list function.
  convertMessageToLlm_ = nullptr;
}
// Derives the whole-list converter from the per-message one, so that the two agree. Messages
// without a converted form are left out and the rest keep their order: three messages of which one
// yields nothing give two.
void AgentCore::setConvertMessageToLlm(ConvertMessageToLlmFn convertMessageToLlm) {
  std::scoped_lock lock(mutex_);
  // Captures a copy, because the function itself is moved into its member further down.
  convertToLlm_ = [convertMessage =
                       convertMessageToLlm](const std::vector<AgentMessage>& messages) {
    std::vector<LLMMessage> converted;
    converted.reserve(messages.size());
    for (const auto& message : messages) {
      if (auto llmMessage = convertMessage(message)) converted.push_back(*llmMessage);
    }
    return converted;
  };
  convertMessageToLlm_ = std::move(convertMessageToLlm);
}
void AgentCore::setStreamFn(StreamFn streamFn) {
  std::scoped_lock lock(mutex_);
  streamFn_ = std::move(streamFn);
}
void AgentCore::setGetApiKey(GetApiKeyFn getApiKey) {
  std::scoped_lock lock(mutex_);
  getApiKey_ = std::move(getApiKey);
}
void AgentCore::setTransformContext(TransformContextFn transformContext) {
  std::scoped_lock lock(mutex_);
  transformContext_ = std::move(transformContext);
}
void AgentCore::setBeforeToolCall(BeforeToolCallFn beforeToolCall) {
  std::scoped_lock lock(mutex_);
  beforeToolCall_ = std::move(beforeToolCall);
}
void AgentCore::setAfterToolCall(AfterToolCallFn afterToolCall) {
  std::scoped_lock lock(mutex_);
  afterToolCall_ = std::move(afterToolCall);
}
void AgentCore::setOnPayload(std::function<JSONValue(JSONValue)> onPayload) {
  std::scoped_lock lock(mutex_);
  onPayload_ = std::move(onPayload);
}
void AgentCore::setOnResponse(std::function<void(const ProviderResponseMeta&)> onResponse) {
  std::scoped_lock lock(mutex_);
  onResponse_ = std::move(onResponse);
}
void AgentCore::setShouldStopAfterTurn(ShouldStopAfterTurnFn shouldStopAfterTurn) {
  std::scoped_lock lock(mutex_);
  shouldStopAfterTurn_ = std::move(shouldStopAfterTurn);
}

void AgentCore::setSystemPrompt(std::string systemPrompt) {
  std::scoped_lock lock(mutex_);
  state_.systemPrompt = std::move(systemPrompt);
}
void AgentCore::setModel(Model model) {
  std::scoped_lock lock(mutex_);
  state_.model = std::move(model);
}
void AgentCore::setReasoningLevel(ReasoningLevel reasoningLevel) {
  std::scoped_lock lock(mutex_);
  state_.reasoningLevel = reasoningLevel;
}
void AgentCore::setTools(std::vector<std::shared_ptr<const AgentTool>> tools) {
  std::scoped_lock lock(mutex_);
  state_.tools = std::move(tools);
}
// A run under way keeps its own snapshot of the messages, yet its later messageEnd events are
// appended to the list set here.
void AgentCore::setMessages(std::vector<AgentMessage> messages) {
  std::scoped_lock lock(mutex_);
  state_.messages = std::move(messages);
}

// Builds a new list instead of changing the current one, because processEvent walks the list it
// took without holding the lock. A listener added during a delivery therefore first hears the next
// event. The counter only grows, so an old token cannot remove a later listener.
SubscriptionToken AgentCore::subscribe(AgentListener listener) {
  auto shared = std::make_shared<const AgentListener>(std::move(listener));
  std::scoped_lock lock(mutex_);
  const SubscriptionToken token{++nextListenerId_};
  auto next = std::make_shared<Subscribers>(*subscribers_);
  next->push_back({token, std::move(shared)});
  subscribers_ = std::move(next);
  return token;
}

// Does not wait for a delivery under way, so the listener may still be running on another thread
// when this returns.
void AgentCore::unsubscribe(SubscriptionToken token) {
  std::scoped_lock lock(mutex_);
  const auto isUnsubscribed = [&](const Subscriber& subscriber) {
    return subscriber.token == token;
  };
  // An unknown token leaves the list object in place; isSubscribed takes an unchanged pointer as
  // proof that nobody has left.
  if (std::none_of(subscribers_->begin(), subscribers_->end(), isUnsubscribed)) return;
  auto next = std::make_shared<Subscribers>(*subscribers_);
  std::erase_if(*next, isUnsubscribed);
  subscribers_ = std::move(next);
}

// Works with or without a run. A running loop finds the message at a later steering poll;
// otherwise it stays queued for the next run.
void AgentCore::steer(AgentMessage message) {
  std::scoped_lock lock(mutex_);
  steeringQueue_.enqueue(std::move(message));
}
bool AgentCore::hasQueuedMessages() const {
  std::scoped_lock lock(mutex_);
  return steeringQueue_.hasItems();
}
QueueMode AgentCore::steeringMode() const {
  std::scoped_lock lock(mutex_);
  return steeringQueue_.mode();
}
void AgentCore::setSteeringMode(QueueMode mode) {
  std::scoped_lock lock(mutex_);
  steeringQueue_.setMode(mode);
}
void AgentCore::clearSteeringQueue() {
  std::scoped_lock lock(mutex_);
  steeringQueue_.clear();
}
void AgentCore::clearAllQueues() { clearSteeringQueue(); }

// Null when no run is active. The shared pointer keeps the signal usable even if the run ends
// meanwhile.
std::shared_ptr<platform::CancellationSignal> AgentCore::currentSignal() const {
  std::scoped_lock lock(mutex_);
  return activeRun_ ? activeRun_->signal : nullptr;
}

// Returns without waiting for the run to end; waitForIdle does that.
void AgentCore::abort() {
  // Cancelled outside the lock: the signal's observers may call back into the core.
  if (auto signal = currentSignal()) signal->cancel();
}

// Waits on a copy of the future without the lock, which finishRun needs to end the run. The run's
// failure is not reported here but thrown to whoever started it. Must not be called from a
// listener, because the run cannot end while that listener waits.
void AgentCore::waitForIdle() {
  std::shared_future<std::optional<AgentError>> done;
  {
    std::scoped_lock lock(mutex_);
    if (!activeRun_) return;
    done = activeRun_->done;
  }
  done.wait();
}

// Does not stop a run: one under way goes on with its own snapshot, and its later events fill the
// state again. Abort and wait for idle first when the conversation must stay empty. The model,
// tools, system prompt and settings are kept.
void AgentCore::reset() {
  std::scoped_lock lock(mutex_);
  state_.messages.clear();
  state_.isStreaming = false;
  clearStreamingMessageLocked();
  state_.pendingToolCalls.clear();
  state_.errorMessage.reset();
  steeringQueue_.clear();
}

// Blocks until the run is over and throws its failure. The prompts travel inside the executor and
// are not added to the state here; messages of a run join it through messageEnd events.
void AgentCore::prompt(std::vector<AgentMessage> messages) {
  Executor executor = [this, prompts = std::move(messages)](
                          const std::shared_ptr<platform::CancellationSignal>& signal,
                          const AgentLoopEmit& emit) {
    AgentContext context;
    AgentLoopConfig config;
    StreamFn streamFn;
    {
      // Taking the context, settings and stream function under one lock makes them match each
      // other. The lock ends before the loop starts, because the loop's callbacks take it again.
      std::scoped_lock lock(mutex_);
      context = createContextSnapshotLocked();
      config = createLoopConfigLocked(false);
      streamFn = streamFn_;
    }
    (void)runAgentTurn(prompts, context, config, emit, signal, streamFn);
  };
  // startRun calls this with mutex_ held, so the check and the claim of the core are one step: of
  // two simultaneous prompts, one runs and the other throws.
  startRun([&]() -> Executor {
    if (activeRun_) throw AgentError::internalError(kPromptWhileRunning);
    return std::move(executor);
  });
}

// The text block comes before the images and is added even when the text is empty.
void AgentCore::prompt(const std::string& text, const std::vector<ContentBlock>& images) {
  UserMessage message;
  message.content.push_back(ContentBlock::text(text));
  message.content.insert(message.content.end(), images.begin(), images.end());
  message.timestamp = nowMs();
  message.messageId = newMessageId();
  prompt(std::vector<AgentMessage>{AgentMessage::user(std::move(message))});
}

// The last message decides how to go on. After anything but an assistant message the loop resumes
// from the context as it stands. After an assistant message it needs new input, so queued steering
// messages become the prompts, and an empty queue is an error.
void AgentCore::continueRun() {
  startRun([this]() -> Executor {
    if (activeRun_) throw AgentError::internalError(kContinueWhileRunning);
    if (state_.messages.empty()) throw AgentError::internalError("No messages to continue from");
    if (!state_.messages.back().getIf<AssistantMessage>()) {
      // This body runs later on the run's thread, once startRun has released mutex_, so it may
      // lock it again.
      return [this](const std::shared_ptr<platform::CancellationSignal>& signal,
                    const AgentLoopEmit& emit) {
        AgentContext context;
        AgentLoopConfig config;
        StreamFn streamFn;
        {
          std::scoped_lock runLock(mutex_);
          context = createContextSnapshotLocked();
          config = createLoopConfigLocked(false);
          streamFn = streamFn_;
        }
        (void)runAgentTurnContinue(context, config, emit, signal, streamFn);
      };
    }
    auto prompts = steeringQueue_.drain();
    if (prompts.empty()) {
      throw AgentError::internalError("Cannot continue from message role: assistant");
    }
    return [this, prompts = std::move(prompts)](
               const std::shared_ptr<platform::CancellationSignal>& signal,
               const AgentLoopEmit& emit) {
      AgentContext context;
      AgentLoopConfig config;
      StreamFn streamFn;
      {
        std::scoped_lock runLock(mutex_);
        context = createContextSnapshotLocked();
        // With true, the loop's first steering poll comes back empty, so messages still queued or
        // added meanwhile wait for a later poll.
        config = createLoopConfigLocked(true);
        streamFn = streamFn_;
      }
      (void)runAgentTurn(prompts, context, config, emit, signal, streamFn);
    };
  });
}

AgentContext AgentCore::createContextSnapshotLocked() const {
  // The values are given by position and must follow the field order of AgentContext. The messages
  // are copied, while the tools are shared by pointer.
  return AgentContext{state_.systemPrompt, state_.messages, state_.tools};
}

AgentLoopConfig AgentCore::createLoopConfigLocked(bool skipInitialSteeringPoll) {
  AgentLoopConfig config;
  config.model = state_.model;
  config.env = env_;
  config.sessionId = sessionId_;
  config.maxRetryDelayMs = maxRetryDelayMs_;
  config.toolExecution = toolExecution_;
  // The off level is passed on by leaving the reasoning setting untouched.
  if (state_.reasoningLevel != ReasoningLevel::off) config.reasoning = state_.reasoningLevel;
  config.transport = transport_;
  config.cacheRetention = cacheRetention_;
  config.convertToLlm = convertToLlm_;
  config.convertMessageToLlm = convertMessageToLlm_;
  config.transformContext = transformContext_;
  config.getApiKey = getApiKey_;
  config.beforeToolCall = beforeToolCall_;
  config.afterToolCall = afterToolCall_;
  config.onPayload = onPayload_;
  config.onResponse = onResponse_;
  config.shouldStopAfterTurn = shouldStopAfterTurn_;
  // A plain pointer does not keep the core alive; it stays valid for the whole run because
  // the core's destructor joins the run's thread before anything else goes.
  auto gate = std::make_shared<PollGate>(skipInitialSteeringPoll);
  // The gate is held by shared pointer because copying the function copies its captures; all
  // copies must use up the same single skip.
  config.getSteeringMessages = [gate, core = this] {
    if (gate->consumeIfSkip()) return std::vector<AgentMessage>{};
    return core->drainSteeringQueue();
  };
  return config;
}

std::vector<AgentMessage> AgentCore::drainSteeringQueue() {
  std::scoped_lock lock(mutex_);
  return steeringQueue_.drain();
}

// Marks the core as busy: until finishRun clears activeRun_, other starts are refused. The promise
// goes to the run's thread, while the shared future serves both the starter and waitForIdle.
// Clearing the error message keeps an earlier run's failure from being taken for this one's.
std::pair<AgentCore::ActiveRun, std::promise<std::optional<AgentError>>>
AgentCore::beginRunLocked() {
  std::promise<std::optional<AgentError>> done;
  ActiveRun run{done.get_future().share(), std::make_shared<platform::CancellationSignal>()};
  state_.isStreaming = true;
  clearStreamingMessageLocked();
  state_.errorMessage.reset();
  activeRun_ = run;
  return {std::move(run), std::move(done)};
}

// Creates the thread first and lets it wait for its Launch, so a failure to create it throws
// before the core has changed. The run is then claimed and handed over, and the caller blocks
// until it ends. prepareLocked runs with mutex_ held: it must not lock it, and it refuses the run
// by throwing.
void AgentCore::startRun(const std::function<Executor()>& prepareLocked) {
  // What the run's thread waits for: nothing when the run was refused.
  struct Launch {
    Executor executor;
    std::shared_ptr<platform::CancellationSignal> signal;
    std::promise<std::optional<AgentError>> done;
  };
  std::promise<std::optional<Launch>> launchPromise;
  std::jthread thread([this, launchFuture = launchPromise.get_future()]() mutable {
    auto launch = launchFuture.get();
    if (!launch) return;
    const auto& signal = launch->signal;
    // Refers to the launch on this thread's stack, so the loop must not use it after the executor
    // has returned.
    const AgentLoopEmit emit = [this, &signal](const AgentLoopEvent& event) {
      processEvent(event, signal);
    };
    std::optional<AgentError> failure;
    // An exception leaving a thread's function would call std::terminate, so what the executor
    // throws is turned into a value for the waiting caller.
    try {
      launch->executor(signal, emit);
    } catch (...) {
      failure = handleRunFailure(std::current_exception(), signal);
    }
    // Comes before the promise is fulfilled, so whoever wakes finds the core free. In the other
    // order, a prompt sent right after waitForIdle could still be refused.
    finishRun();
    launch->done.set_value(std::move(failure));
  });

  ActiveRun run;
  std::optional<Launch> launch;
  {
    std::unique_lock lock(mutex_);
    Executor executor;
    try {
      executor = prepareLocked();
    } catch (...) {
      lock.unlock();
      // The empty launch lets the waiting thread return. Without it, leaving this scope would
      // hang: the jthread is destroyed before the promise and joins a thread that still waits for
      // its value.
      launchPromise.set_value(std::nullopt);
      throw;
    }
    auto [recorded, done] = beginRunLocked();
    run = recorded;
    launch = Launch{std::move(executor), run.signal, std::move(done)};
  }
  launchPromise.set_value(std::move(launch));

  std::jthread previous;
  {
    // The swap under the lock gives each old handle to just one starter, and the join happens
    // after the lock is released.
    std::scoped_lock lock(runThreadMutex_);
    previous = std::exchange(runThread_, std::move(thread));
  }
  // The previous run has already left the core; its thread only has to return.
  if (previous.joinable()) previous.join();
  // Waits on this run's own future, not on whichever run is active by then. The reference stays
  // valid because run holds the shared result.
  const auto& failure = run.done.get();
  if (failure) throw *failure;
}

// Holds deliveryMutex_ throughout, so listeners get events one at a time and in the order the
// state took them in. The state is updated first, so a listener asking for it sees the event's
// effect. mutex_ is free during the calls, but a slow listener holds up the loop.
void AgentCore::processEvent(const AgentLoopEvent& event,
                             const std::shared_ptr<platform::CancellationSignal>& signal) {
  std::scoped_lock delivery(deliveryMutex_);
  std::shared_ptr<const Subscribers> subscribers;
  {
    std::scoped_lock lock(mutex_);
    applyLocked(event);
    subscribers = subscribers_;
  }
  // Every event of a streamed reply comes through here: the list is taken with the state, and
  // the lock is taken again only to learn whether a listener already called removed a later
  // one.
  bool isFirst = true;
  for (const auto& subscriber : *subscribers) {
    // If the first of two listeners removes the second, the second no longer gets this same event.
    if (!std::exchange(isFirst, false) && !isSubscribed(subscribers, subscriber.token)) continue;
    (*subscriber.listener)(event, signal);
  }
}

// Each change installs a new list, so an equal pointer means that nothing changed and the search
// can be skipped. The caller's hold on the seen list keeps its address from being reused for a
// newer one.
bool AgentCore::isSubscribed(const std::shared_ptr<const Subscribers>& seen,
                             SubscriptionToken token) const {
  std::scoped_lock lock(mutex_);
  if (subscribers_ == seen) return true;
  return std::any_of(subscribers_->begin(), subscribers_->end(),
                     [&](const Subscriber& subscriber) { return subscriber.token == token; });
}

// A streaming message is kept either in state_, from messageStart, or in the snapshot, from
// messageUpdate. Each of these cases clears the other place, so a stale version cannot be picked
// up.
void AgentCore::applyLocked(const AgentLoopEvent& event) {
  switch (event.kind()) {
    case AgentLoopEvent::Kind::messageStart:
      streamingSnapshot_.reset();
      state_.streamingMessage = event.getIf<AgentLoopEvent::MessageStart>()->message;
      return;
    case AgentLoopEvent::Kind::messageUpdate:
      state_.streamingMessage.reset();
      streamingSnapshot_ = event.getIf<AgentLoopEvent::MessageUpdate>()->message;
      return;
    case AgentLoopEvent::Kind::messageEnd:
      // Clearing and appending happen under one lock, so no reader finds the message both
      // streaming and finished, or in neither place.
      clearStreamingMessageLocked();
      state_.messages.push_back(event.getIf<AgentLoopEvent::MessageEnd>()->message);
      return;
    case AgentLoopEvent::Kind::toolExecutionStart:
      state_.pendingToolCalls.insert(event.getIf<AgentLoopEvent::ToolExecutionStart>()->toolCallId);
      return;
    case AgentLoopEvent::Kind::toolExecutionEnd:
      state_.pendingToolCalls.erase(event.getIf<AgentLoopEvent::ToolExecutionEnd>()->toolCallId);
      return;
    case AgentLoopEvent::Kind::turnEnd: {
      const auto* assistant =
          event.getIf<AgentLoopEvent::TurnEnd>()->message.getIf<AssistantMessage>();
      // A turn without an error leaves an earlier message standing; it goes when the next run
      // begins or on reset.
      if (assistant && assistant->errorMessage) state_.errorMessage = assistant->errorMessage;
      return;
    }
    case AgentLoopEvent::Kind::runFailed:
      clearStreamingMessageLocked();
      state_.errorMessage =
          event.getIf<AgentLoopEvent::RunFailed>()->failure.error.displayMessage();
      return;
    case AgentLoopEvent::Kind::agentEnd:
      clearStreamingMessageLocked();
      return;
    case AgentLoopEvent::Kind::agentStart:
    case AgentLoopEvent::Kind::turnStart:
    case AgentLoopEvent::Kind::toolExecutionUpdate:
      return;
  }
}

void AgentCore::clearStreamingMessageLocked() {
  state_.streamingMessage.reset();
  streamingSnapshot_.reset();
}

// Settles the run's error and announces it to listeners before returning it. Cancellation outranks
// an engine error, and any other exception becomes an internal error: a network error thrown after
// abort() is reported as cancelled.
AgentError AgentCore::handleRunFailure(
    const std::exception_ptr& error, const std::shared_ptr<platform::CancellationSignal>& signal) {
  // The signal is asked first: whatever a cancelled run throws on its way out is reported as
  // the cancellation it is.
  bool isCancelled = signal->isCancelled();
  std::optional<AgentError> agentError;
  try {
    std::rethrow_exception(error);
  } catch (const platform::CancellationError&) {
    isCancelled = true;
  } catch (const AgentError& thrown) {
    isCancelled = isCancelled || thrown.kind() == AgentError::Kind::cancelled;
    agentError = thrown;
  } catch (...) {
    // Any other error becomes an internal error below.
  }
  auto runError = isCancelled  ? AgentError::cancelled()
                  : agentError ? *agentError
                               : AgentError::internalError(describeError(error));
  // The partial reply must be saved before runFailed is processed, since that event clears the
  // streaming state. The snapshot is preferred; without one the message from messageStart serves,
  // provided it is an assistant message.
  std::optional<AssistantMessage> partial;
  std::optional<AssistantMessageSnapshot> streaming;
  {
    std::scoped_lock lock(mutex_);
    streaming = streamingSnapshot_;
    if (!streaming && state_.streamingMessage) {
      if (const auto* assistant = state_.streamingMessage->getIf<AssistantMessage>()) {
        partial = *assistant;
      }
    }
  }
  if (streaming) partial = streaming->message();
  // The run still counts as active during this event, so a listener that prompts from here is
  // refused.
  processEvent(AgentLoopEvent::runFailed(AgentRunFailure{runError, std::move(partial)}), signal);
  return runError;
}

// Must come after the run's last event, because clearing activeRun_ lets another thread claim the
// core at once.
void AgentCore::finishRun() {
  std::scoped_lock lock(mutex_);
  state_.isStreaming = false;
  clearStreamingMessageLocked();
  // Tool calls that started but never reported an end, as a failed run can leave them, would
  // otherwise stay pending.
  state_.pendingToolCalls.clear();
  activeRun_.reset();
}

}  // namespace brivel::agent
