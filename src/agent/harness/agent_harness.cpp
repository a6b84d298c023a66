#include "agent/harness/agent_harness.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <utility>
#include <variant>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/error_description.hpp"
#include "agent/errors/storage_failure.hpp"
#include "agent/harness/agent_event_log.hpp"
#include "agent/harness/content_block_mapping.hpp"
#include "agent/harness/harness_core_hooks.hpp"
#include "agent/harness/loop_event_translation.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/io/public_failure.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/loop/agent_state.hpp"
#include "agent/messages/context_message.hpp"
#include "agent/messages/harness_convert_to_llm.hpp"
#include "agent/session/history_storage_path.hpp"
#include "agent/resources/system_prompt_context.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/session_manager.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/unicode_case.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

constexpr auto kEventLeafIndexFile = "event-leaves.jsonl";

std::string newOperationId() { return platform::toUppercase(platform::newUuidV4()); }

bool isBlankText(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

std::optional<std::filesystem::path> eventLeafIndexPath(const SessionManager& session) {
  if (!session.metadata.filePath) return std::nullopt;
  return std::filesystem::path(*session.metadata.filePath) / kEventLeafIndexFile;
}

// The texts of the message's text blocks joined by "\n": what hooks are told the user asked.
std::string promptTextOf(const UserMessage& message) {
  std::string text;
  bool isFirst = true;
  for (const auto& block : message.content) {
    const auto* part = block.getIf<ContentBlock::Text>();
    if (!part) continue;
    if (!isFirst) text += '\n';
    text += part->text;
    isFirst = false;
  }
  return text;
}

}  // namespace

std::shared_ptr<AgentHarness> AgentHarness::create(AgentHarnessOptions options) {
  // Two phases: callbacks made in activate() hold the harness weakly, which needs it owned.
  std::shared_ptr<AgentHarness> harness(new AgentHarness(std::move(options)));
  harness->activate();
  return harness;
}

AgentHarness::AgentHarness(AgentHarnessOptions options)
    : options_(std::move(options)),
      session_(options_.session),
      env_(options_.env),
      eventLog_(options_.eventLog),
      publisher_(eventLog_, eventBroadcaster_),
      eventLeaves_(eventLeafIndexPath(*session_)),
      state_{session_->metadata.id, options_.model, options_.reasoningLevel, {}, {}},
      eventModel_(std::make_shared<const Model>(options_.model)) {
  agent_ = std::make_unique<AgentCore>(
      AgentState{"", options_.model, options_.reasoningLevel, {}}, std::nullopt,
      ToolExecutionMode::parallel, QueueMode::oneAtATime, std::nullopt, std::nullopt,
      std::nullopt, options_.streamFn, harnessConvertToLlm);
  agent_->setEnv(env_);
  agent_->setConvertMessageToLlm(harnessConvertMessageToLlm);
}

void AgentHarness::activate() {
  const auto context = makeExtensionContext();
  for (const auto& extension : options_.extensions) extension->activate(context);

  HarnessToolRegistry registry(options_.extensions, options_.tools);
  auto activeNames = options_.activeToolNames.value_or(registry.names());
  auto activeTools = registry.toolsNamed(activeNames);
  {
    std::scoped_lock lock(mutex_);
    toolRegistry_ = std::move(registry);
    state_.activeToolNames = std::move(activeNames);
  }
  agent_->setTools(std::move(activeTools));

  // The core is owned by the harness and destroyed before anything these callbacks reach, so
  // they hold the harness by plain pointer: a weak one would let a run thread hold the last
  // reference and destroy the core from inside its own run.
  auto hooks = makeHarnessCoreHooks(
      options_.extensions,
      [this] {
        std::scoped_lock lock(mutex_);
        return hooks_;
      },
      [this](const std::shared_ptr<platform::CancellationSignal>& signal) {
        return makeContext(signal);
      });
  agent_->setGetApiKey(options_.getApiKey);
  agent_->setTransformContext(std::move(hooks.transformContext));
  agent_->setBeforeToolCall(std::move(hooks.beforeToolCall));
  agent_->setAfterToolCall(std::move(hooks.afterToolCall));
  agent_->setShouldStopAfterTurn(std::move(hooks.shouldStopAfterTurn));
  agent_->subscribe([this](const AgentLoopEvent& event,
                           const std::shared_ptr<platform::CancellationSignal>& signal) {
    handleAgentEvent(event, signal);
  });

  const bool holdsStores = holdStoreLocks();
  {
    std::scoped_lock lock(mutex_);
    holdsStoreLocks_ = holdsStores;
  }
  if (holdsStores) reconciliationNote_ = reconcileOrDefer(StoreSettling{});
  // A reopened session's first turn must see the branch's history, so the core mirrors the
  // branch from the start rather than from the end of the first operation.
  applyContext();
  worker_ = std::jthread([this] { workerLoop(); });
}

std::vector<SessionLibraryDiagnostic> AgentHarness::storeDiagnostics() const {
  // Damage is read past rather than failing a read, and stores that disagree are left as they
  // are, so the user hears of either here.
  const auto path = session_->metadata.filePath.value_or(std::string());
  std::vector<SessionLibraryDiagnostic> diagnostics;
  const auto note = [&](std::string reason) {
    diagnostics.push_back(SessionLibraryDiagnostic{SessionLibraryDiagnosticSeverity::warning,
                                                   "read", path, std::move(reason)});
  };
  for (const auto& id : session_->damagedEntries()) {
    note("History entry " + id +
         " holds an escape that is no character; it is shown with U+FFFD in its place.");
  }
  if (eventLog_) {
    if (auto skipped = eventLog_->skippedLine()) note("Event log: " + std::move(*skipped));
  }
  if (reconciliationNote_) note(*reconciliationNote_);
  return diagnostics;
}

AgentHarness::~AgentHarness() {
  std::deque<QueuedInput> dropped;
  {
    std::scoped_lock lock(mutex_);
    stopping_ = true;
    dropped.swap(inputQueue_);
  }
  workChanged_.notify_all();
  for (const auto& entry : dropped) entry.cancel();
  // A run that starts after this is cancelled by the listener at its first event.
  if (agent_) agent_->abort();
  if (worker_.joinable()) worker_.join();
}

HarnessState AgentHarness::state() const {
  std::scoped_lock lock(mutex_);
  return state_;
}

OperationState AgentHarness::operation() const {
  std::scoped_lock lock(mutex_);
  return operation_;
}

const std::shared_ptr<SessionManager>& AgentHarness::session() const noexcept { return session_; }

const std::shared_ptr<AgentEventLog>& AgentHarness::eventLog() const noexcept { return eventLog_; }

// ---- Input queue --------------------------------------------------------------------------

AssistantMessage AgentHarness::prompt(UserMessage message) {
  auto waiter = std::make_shared<std::promise<AssistantMessage>>();
  auto answer = waiter->get_future();
  enqueue(QueuedInput{HarnessInput::userMessage(std::move(message)), std::move(waiter), nullptr},
          false);
  return answer.get();
}

AssistantMessage AgentHarness::prompt(const std::string& text) {
  return prompt(UserMessage::fromText(text));
}

void AgentHarness::inject(HarnessInput input, InputPriority priority) {
  switch (priority) {
    case InputPriority::immediate: {
      bool isBusy = false;
      {
        std::scoped_lock lock(mutex_);
        inputQueue_.push_front(
            QueuedInput{std::move(input), nullptr, nullptr, CommandDelivery::interrupt});
        isBusy = !operation_.idle;
      }
      workChanged_.notify_all();
      // The worker takes the new entry next; cutting the running run short gets it there.
      if (isBusy) agent_->abort();
      return;
    }
    case InputPriority::next:
      enqueue(QueuedInput{std::move(input), nullptr, nullptr, CommandDelivery::enqueue}, false);
      return;
    case InputPriority::later: {
      const auto* user = input.getIf<UserMessage>();
      const auto message =
          user ? AgentMessage::user(*user) : AgentMessage::mailbox(*input.getIf<MailboxMessage>());
      storeDeferred(message,
                    user ? "append deferred user message" : "append deferred mailbox message");
      return;
    }
  }
}

void AgentHarness::mailbox(MailboxMessage message, InputPriority priority) {
  inject(HarnessInput::mailbox(std::move(message)), priority);
}

void AgentHarness::enqueue(QueuedInput input, bool atFront) {
  bool isStopping = false;
  {
    std::scoped_lock lock(mutex_);
    isStopping = stopping_;
    if (!isStopping) {
      if (atFront) {
        inputQueue_.push_front(std::move(input));
      } else {
        inputQueue_.push_back(std::move(input));
      }
    }
  }
  if (isStopping) {
    // Told outside the lock: whoever is told may call back in.
    input.cancel();
    return;
  }
  workChanged_.notify_all();
}

void AgentHarness::workerLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    workChanged_.wait(lock, [&] { return stopping_ || (!inputQueue_.empty() && operation_.idle); });
    if (stopping_) return;
    auto input = std::move(inputQueue_.front());
    inputQueue_.pop_front();
    draining_ = true;
    operation_.idle = false;
    operation_.liveOperationId = newOperationId();
    operation_.hardFailure.reset();
    operation_.isCompaction = std::holds_alternative<CompactRequest>(input.item);
    // Made as the compaction is taken, so that an abort at any step of it reaches it.
    if (operation_.isCompaction) {
      compactionSignal_ = std::make_shared<platform::CancellationSignal>();
    }
    lock.unlock();
    holdStoreLocksIfLoose();
    runTurn(std::move(input));
    lock.lock();
    draining_ = false;
    workChanged_.notify_all();
  }
}

void AgentHarness::runTurn(QueuedInput input) {
  std::optional<AssistantMessage> answer;
  std::optional<CompactionResult> compaction;
  std::exception_ptr failure;
  // A failure the turn's own events did not tell: the input never became a turn, or the turn
  // was cut short to stop it.
  std::exception_ptr untoldFailure;
  const auto* request = std::get_if<CompactRequest>(&input.item);
  if (request) {
    try {
      settleStoresLeftApart();
      compaction = performCompaction(*request);
    } catch (...) {
      failure = std::current_exception();
      try {
        publishCompactFailure(failure);
      } catch (...) {
        failure = std::current_exception();
      }
    }
  } else {
    const auto& turnInput = std::get<HarnessInput>(input.item);
    try {
      settleStoresLeftApart();
      const auto* user = turnInput.getIf<UserMessage>();
      const auto toldFailure =
          user ? runUserTurn(*user) : runMailboxTurn(*turnInput.getIf<MailboxMessage>());
      try {
        if (toldFailure) std::rethrow_exception(toldFailure);
        answer = lastAssistantMessage();
      } catch (...) {
        failure = std::current_exception();
      }
    } catch (...) {
      failure = std::current_exception();
      untoldFailure = failure;
    }
  }
  try {
    // A pass over pending mutations refreshes the context itself.
    if (!hasPendingMutations()) applyContext();
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto settleFailure = settleAndMarkIdle([this] {
        operation_.liveOperationId.reset();
        operation_.isCompaction = false;
        operation_.hasCompactionEnded = false;
        operation_.promptMessageId.reset();
        operation_.lastStoredEntryId.reset();
        operation_.abortRequested = false;
        operation_.hardFailure.reset();
        compactionSignal_.reset();
      })) {
    failure = settleFailure;
  }
  if (request) {
    if (!input.compactionWaiter) return;
    if (failure) {
      input.compactionWaiter->set_exception(failure);
    } else {
      input.compactionWaiter->set_value(std::move(*compaction));
    }
    return;
  }
  // Nobody waits for an input a client dispatched; without this its failure would go unseen,
  // and with it the input.
  if (untoldFailure && !input.answerWaiter) {
    publishUnawaitedFailure(std::get<HarnessInput>(input.item), input.delivery, untoldFailure);
  }
  try {
    publishPublicEvent(AgentEvent::turnSettled());
  } catch (const std::exception&) {
    // A turn is over whether or not its end could be announced; the failure of the
    // announcement is the log's and is reported by the next durable event.
  }
  if (!input.answerWaiter) return;
  if (failure) {
    input.answerWaiter->set_exception(failure);
  } else {
    input.answerWaiter->set_value(std::move(*answer));
  }
}

std::exception_ptr AgentHarness::runUserTurn(const UserMessage& message) {
  const auto signal = agent_->currentSignal();
  const auto systemPrompt = resolveSystemPrompt(resolveResources(signal));
  agent_->setSystemPrompt(systemPrompt);
  const auto context = makeContext(signal);
  {
    std::scoped_lock lock(mutex_);
    operation_.promptMessageId = message.messageId;
  }

  std::vector<AgentMessage> prompts{AgentMessage::user(message)};
  if (options_.turnContextProvider) {
    const auto text = options_.turnContextProvider(context);
    if (text && !isBlankText(*text)) {
      auto contextMessage = ContextMessage::fromText(*text);
      try {
        mapCurrentEventLeaf(session_->appendContextMessage(contextMessage.content));
      } catch (const AgentError&) {
        throw;
      } catch (...) {
        throw agentHistoryWriteFailure(std::current_exception(), "append context message");
      }
      prompts.insert(prompts.begin(), AgentMessage::context(std::move(contextMessage)));
    }
  }
  // Taken only once nothing before the prompt can fail, so a failed turn start keeps them.
  {
    std::scoped_lock lock(mutex_);
    for (auto& queued : state_.nextTurnQueue) prompts.push_back(std::move(queued));
    state_.nextTurnQueue.clear();
  }

  HarnessHookMap hooks;
  {
    std::scoped_lock lock(mutex_);
    hooks = hooks_;
  }
  const auto started =
      runBeforeAgentStart(options_.extensions, hooks, context, promptTextOf(message), systemPrompt);
  if (started && started->messages) {
    prompts.insert(prompts.begin(), started->messages->begin(), started->messages->end());
  }
  if (started && started->systemPrompt) agent_->setSystemPrompt(*started->systemPrompt);

  std::exception_ptr runFailure;
  try {
    agent_->prompt(std::move(prompts));
  } catch (...) {
    runFailure = std::current_exception();
  }
  {
    std::scoped_lock lock(mutex_);
    if (operation_.hardFailure) throw *operation_.hardFailure;
  }
  return runFailure;
}

std::exception_ptr AgentHarness::runMailboxTurn(const MailboxMessage& message) {
  std::string entryId;
  std::optional<AgentEventID> eventId;
  try {
    entryId = session_->appendMessage(AgentMessage::mailbox(message));
    eventId = publishPublicEvent(mailboxEvent(message));
  } catch (...) {
    std::optional<AgentError> failure;
    try {
      throw;
    } catch (const AgentError& error) {
      failure = error;
    } catch (...) {
      failure = agentHistoryWriteFailure(std::current_exception(), "append mailbox message");
    }
    // Stored in the history alone, the message gets its events as an open would give them.
    if (!entryId.empty()) {
      (void)reconcileOrDefer(StoreSettling{TurnEndReason::failed(publicFailure(*failure)), {}});
    }
    throw *failure;
  }
  if (eventId) mapSessionEntry(entryId, eventId);
  {
    std::scoped_lock lock(mutex_);
    operation_.lastStoredEntryId = entryId;
  }
  applyContext();

  std::exception_ptr runFailure;
  try {
    agent_->continueRun();
  } catch (...) {
    runFailure = std::current_exception();
  }
  {
    std::scoped_lock lock(mutex_);
    if (operation_.hardFailure) throw *operation_.hardFailure;
  }
  return runFailure;
}

void AgentHarness::publishUnawaitedFailure(const HarnessInput& input, CommandDelivery delivery,
                                           const std::exception_ptr& error) {
  const auto failure = publicFailure(error);
  // An abort is what the user asked for, not a failure to show.
  if (failure.kind() == AgentFailure::Kind::cancelled) return;
  const auto* user = input.getIf<UserMessage>();
  const auto* mailbox = input.getIf<MailboxMessage>();
  auto command =
      user ? AgentCommand::prompt(asAgentContents(user->content))
           : AgentCommand::deliver(MailboxContent{mailbox->kind, asAgentContents(mailbox->body)});
  auto event = AgentEvent::commandFailed({std::move(command), delivery, failure});
  try {
    publishPublicEvent(event);
  } catch (const std::exception&) {
    // The log that refused the turn may refuse this too: the client still hears of it live.
    eventBroadcaster_.emitDelta(std::move(event));
  }
}

AssistantMessage AgentHarness::lastAssistantMessage() const {
  const auto messages = agent_->state().messages;
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    const auto* assistant = message->getIf<AssistantMessage>();
    if (!assistant) continue;
    switch (assistant->stopReason) {
      case StopReason::stop:
      case StopReason::length:
      case StopReason::toolUse:
        return *assistant;
      case StopReason::error:
        throw AgentError::providerInvalid(assistant->errorMessage.value_or("LLM call failed"));
      case StopReason::aborted:
        throw AgentError::cancelled();
    }
  }
  throw AgentError::internalError("No assistant response");
}

bool AgentHarness::claimIdle() {
  {
    std::scoped_lock lock(mutex_);
    if (!operation_.idle || stopping_) return false;
    operation_.idle = false;
  }
  holdStoreLocksIfLoose();
  return true;
}

void AgentHarness::waitAndClaimIdle() {
  {
    std::unique_lock lock(mutex_);
    workChanged_.wait(lock, [&] { return operation_.idle || stopping_; });
    if (stopping_) throw AgentError::cancelled();
    operation_.idle = false;
  }
  holdStoreLocksIfLoose();
}

void AgentHarness::releaseIdle() {
  if (auto failure = settleAndMarkIdle([] {})) std::rethrow_exception(failure);
}

bool AgentHarness::hasPendingMutations() const {
  std::scoped_lock lock(mutex_);
  return operation_.pendingMutations.hasAny();
}

std::exception_ptr AgentHarness::settleAndMarkIdle(const std::function<void()>& resetLocked) {
  // Changes deferred while a pass runs are applied too. The look that finds none left and the
  // mark are one lock hold: a change deferred between the two would wait behind an idle
  // harness for an operation that may never come.
  std::exception_ptr failure;
  while (true) {
    {
      std::scoped_lock lock(mutex_);
      // After a failed pass what it left stays pending for the next claim: trying again at
      // once would most likely fail the same way.
      if (failure || !operation_.pendingMutations.hasAny()) {
        operation_.idle = true;
        resetLocked();
        break;
      }
    }
    try {
      applyPendingMutations();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  workChanged_.notify_all();
  return failure;
}

AbortResult AgentHarness::abort() {
  std::deque<QueuedInput> dropped;
  {
    std::scoped_lock lock(mutex_);
    operation_.abortRequested = true;
    dropped.swap(inputQueue_);
  }
  workChanged_.notify_all();
  for (const auto& entry : dropped) entry.cancel();
  std::shared_ptr<platform::CancellationSignal> compactionSignal;
  {
    std::scoped_lock lock(mutex_);
    compactionSignal = compactionSignal_;
  }
  // A running compaction is no run of the core; it has a signal of its own.
  if (compactionSignal) compactionSignal->cancel();
  agent_->clearAllQueues();
  agent_->abort();
  agent_->waitForIdle();
  return AbortResult{};
}

void AgentHarness::waitForIdle() {
  // The core runs only inside the worker's operations, so the harness being idle with nothing
  // queued means the core is idle too.
  std::unique_lock lock(mutex_);
  workChanged_.wait(lock, [&] {
    return stopping_ || (operation_.idle && !draining_ && inputQueue_.empty());
  });
}

// ---- Context ------------------------------------------------------------------------------

void AgentHarness::applyContext() {
  auto context = session_->buildContext();
  Model model;
  ReasoningLevel level = ReasoningLevel::off;
  {
    std::scoped_lock lock(mutex_);
    model = state_.model;
    level = state_.reasoningLevel;
  }
  std::optional<ResourceDiagnostic> modelDiagnostic;
  if (context.model &&
      (context.model->modelId != model.id || context.model->provider != model.provider)) {
    std::optional<Model> resolved;
    if (options_.modelResolver) resolved = options_.modelResolver(*context.model);
    if (resolved) {
      model = std::move(*resolved);
    } else {
      // A model made up from the reference alone would have no API kind, address, limits or
      // prices; the current model stays, and the user is told the branch's one is unavailable.
      modelDiagnostic = ResourceDiagnostic{
          ResourceDiagnosticSeverity::warning, "model", std::nullopt,
          "The model " + context.model->provider + "/" + context.model->modelId +
              " of this branch is not available; keeping " + model.provider + "/" + model.id +
              "."};
    }
  }
  if (context.reasoningLevel != ReasoningLevel::off) level = context.reasoningLevel;
  {
    std::scoped_lock lock(mutex_);
    setModelLocked(model);
    state_.reasoningLevel = level;
    modelDiagnostic_ = std::move(modelDiagnostic);
  }
  const auto systemPrompt = resolveSystemPrompt(resolveResources(nullptr));
  agent_->reset();
  // Moved: a pasted file makes a message megabytes long.
  agent_->setMessages(std::move(context.messages));
  agent_->setSystemPrompt(systemPrompt);
  agent_->setModel(std::move(model));
  agent_->setReasoningLevel(level);
}

AgentHarnessResources AgentHarness::resolveResources(
    const std::shared_ptr<platform::CancellationSignal>& signal) {
  auto resources =
      options_.resourcesProvider ? options_.resourcesProvider(makeContext(signal)) : AgentHarnessResources{};
  publishDiagnosticsIfChanged(resources.diagnostics);
  return resources;
}

void AgentHarness::publishDiagnosticsIfChanged(std::vector<ResourceDiagnostic> diagnostics) {
  // A turn resolves resources on the worker while skill() and promptFromTemplate() resolve them
  // on their caller: the comparison and its publication go together, or an older list could be
  // published after a newer one and stay shown.
  std::scoped_lock delivery(diagnosticsDelivery_);
  {
    std::scoped_lock lock(mutex_);
    if (modelDiagnostic_) diagnostics.push_back(*modelDiagnostic_);
    if (diagnostics == lastResourceDiagnostics_) return;
    lastResourceDiagnostics_ = diagnostics;
  }
  try {
    publishPublicEvent(AgentEvent::resourceDiagnosticsUpdated({std::move(diagnostics)}));
  } catch (const std::exception&) {
    // Live only: nothing is stored, so nothing can fail but a subscriber's stream.
  }
}

std::string AgentHarness::resolveSystemPrompt(const AgentHarnessResources& resources) {
  if (!options_.systemPromptProvider) return {};
  SystemPromptContext context;
  {
    std::scoped_lock lock(mutex_);
    context = SystemPromptContext{env_, state_.model, state_.reasoningLevel,
                                  toolRegistry_.toolsNamed(state_.activeToolNames),
                                  resources};
  }
  return options_.systemPromptProvider(context);
}

// ---- Loop events and publishing -----------------------------------------------------------

void AgentHarness::handleAgentEvent(const AgentLoopEvent& event,
                                    const std::shared_ptr<platform::CancellationSignal>& signal) {
  if (event.kind() == AgentLoopEvent::Kind::agentStart) {
    std::scoped_lock lock(mutex_);
    // A run that started while the harness is being destroyed is ended at once.
    if (stopping_ && signal) signal->cancel();
  }
  {
    std::unique_lock lock(mutex_);
    if (operation_.hardFailure) {
      lock.unlock();
      if (event.kind() == AgentLoopEvent::Kind::agentEnd ||
          event.kind() == AgentLoopEvent::Kind::runFailed) {
        endTurnAfterStoreFailure();
      }
      return;
    }
  }
  const auto* end = event.getIf<AgentLoopEvent::MessageEnd>();
  bool isStored = end != nullptr && end->message.role() != AgentMessageRole::context;
  if (isStored) {
    if (const auto* assistant = end->message.getIf<AssistantMessage>()) {
      isStored = assistant->stopReason != StopReason::error &&
                 assistant->stopReason != StopReason::aborted;
    }
  }
  if (!isStored) {
    const bool endsTurn = event.kind() == AgentLoopEvent::Kind::agentEnd ||
                          event.kind() == AgentLoopEvent::Kind::runFailed;
    std::optional<AgentEventID> eventId;
    try {
      eventId = publishLoopEvent(event);
    } catch (...) {
      recordHardFailure(std::current_exception(), "publish event", signal);
      // The turn's own end refused: it ends as failed, as after any refused write, rather
      // than stay open in the log under the turns that follow.
      if (endsTurn) endTurnAfterStoreFailure();
      return;
    }
    if (endsTurn && eventId) mapLastStoredEntry(*eventId);
    return;
  }
  std::string entryId;
  try {
    entryId = session_->appendMessage(end->message);
  } catch (...) {
    if (const auto* reply = end->message.getIf<AssistantMessage>()) {
      std::scoped_lock lock(mutex_);
      unstoredReplyId_ = reply->messageId;
    }
    recordHardFailure(std::current_exception(), "append message", signal);
    return;
  }
  if (const auto* user = end->message.getIf<UserMessage>()) {
    std::optional<std::string> turnId;
    {
      std::scoped_lock lock(mutex_);
      if (operation_.promptMessageId == user->messageId) turnId = operation_.liveOperationId;
    }
    // Clients see turn ids, not entry ids: remember which entry a turn's prompt is, so that a
    // retry of that turn finds it. Only the user's own prompt: a hook's messages stored ahead
    // of it are not what a retry re-sends.
    if (turnId) eventLeaves_.mapTurn(*turnId, entryId);
  }
  std::optional<AgentEventID> eventId;
  try {
    eventId = publishLoopEvent(event);
  } catch (...) {
    recordHardFailure(std::current_exception(), "append message", signal);
    return;
  }
  if (eventId) mapSessionEntry(entryId, eventId);
  std::scoped_lock lock(mutex_);
  operation_.lastStoredEntryId = entryId;
}

void AgentHarness::mapLastStoredEntry(const AgentEventID& turnEnd) {
  std::optional<std::string> entryId;
  {
    std::scoped_lock lock(mutex_);
    entryId = operation_.lastStoredEntryId;
  }
  mapSessionEntry(entryId, turnEnd);
}

void AgentHarness::setModelLocked(const Model& model) {
  state_.model = model;
  eventModel_ = std::make_shared<const Model>(model);
}

std::optional<AgentEventID> AgentHarness::publishLoopEvent(const AgentLoopEvent& event) {
  std::optional<std::string> liveOperationId;
  std::shared_ptr<const Model> model;
  {
    std::scoped_lock lock(mutex_);
    liveOperationId = operation_.liveOperationId;
    model = eventModel_;
  }
  return publisher_.publishAll(loopEvents_.translate(event, std::move(liveOperationId), *model));
}

std::optional<AgentEventID> AgentHarness::publishPublicEvent(AgentEvent event) {
  return publisher_.publish(std::move(event));
}

void AgentHarness::recordHardFailure(const std::exception_ptr& error,
                                     const std::string& operation,
                                     const std::shared_ptr<platform::CancellationSignal>& signal) {
  std::optional<AgentError> failure;
  try {
    std::rethrow_exception(error);
  } catch (const AgentError& agentError) {
    failure = agentError;
  } catch (...) {
    failure = agentHistoryWriteFailure(error, operation);
  }
  {
    std::scoped_lock lock(mutex_);
    operation_.hardFailure = std::move(failure);
  }
  if (signal) signal->cancel();
}

AgentError AgentHarness::agentHistoryWriteFailure(const std::exception_ptr& error,
                                                  const std::string& operation) const {
  return AgentError::storage(
      StorageFailure::writeFailed(historyStoragePath(session_->metadata),
                                  operation + ": " + describeError(error))
          .causedBy(error));
}

void AgentHarness::mapSessionEntry(const std::optional<std::string>& entryId,
                                   const std::optional<AgentEventID>& eventId) {
  if (entryId) eventLeaves_.mapEntry(*entryId, eventId);
}

void AgentHarness::mapCurrentEventLeaf(const std::optional<std::string>& entryId) {
  const auto leaf = currentEventLogLeaf();
  mapSessionEntry(entryId, leaf);
}

AgentHarnessContext AgentHarness::makeContext(
    const std::shared_ptr<platform::CancellationSignal>& signal) const {
  std::scoped_lock lock(mutex_);
  return AgentHarnessContext{env_, state_, operation_, signal};
}

void AgentHarness::unsubscribe(SubscriptionToken token) {
  std::scoped_lock lock(mutex_);
  hooks_.remove(token);
}

}  // namespace brivel::agent
