#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/compaction/compaction_result.hpp"
#include "agent/harness/abort_result.hpp"
#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/agent_extension_context.hpp"
#include "agent/harness/agent_harness_context.hpp"
#include "agent/harness/agent_harness_options.hpp"
#include "agent/harness/event_broadcaster.hpp"
#include "agent/harness/event_leaf_index.hpp"
#include "agent/harness/harness_hook_map.hpp"
#include "agent/harness/harness_input.hpp"
#include "agent/harness/harness_state.hpp"
#include "agent/harness/harness_tool_registry.hpp"
#include "agent/harness/input_priority.hpp"
#include "agent/harness/loop_event_translator.hpp"
#include "agent/harness/navigate_options.hpp"
#include "agent/harness/navigate_tree_result.hpp"
#include "agent/harness/operation_state.hpp"
#include "agent/harness/public_event_publisher.hpp"
#include "agent/harness/queued_input.hpp"
#include "agent/harness/started_event_stream.hpp"
#include "agent/harness/sub_harness_blueprint.hpp"
#include "agent/harness/sub_harness_context.hpp"
#include "agent/io/agent_command.hpp"
#include "agent/io/command_delivery.hpp"
#include "agent/io/compact_request.hpp"
#include "agent/io/events/turn_end_reason.hpp"
#include "agent/io/events/turn_ended.hpp"
#include "agent/io/resource_diagnostic.hpp"
#include "agent/io/retry_target.hpp"
#include "agent/loop/agent_loop_event.hpp"
#include "agent/loop/subscription_token.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/assistant_message.hpp"
#include "agent/messages/user_message.hpp"
#include "agent/session/session_library_diagnostic.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

class AgentCore;
class AgentEventLog;
class ExecutionEnv;
class SessionManager;

/// Owns one session's agent. Clients give it commands (dispatch) or prompts and watch its
/// public event stream; it queues inputs by priority, runs one operation at a time (a user
/// turn, a mailbox turn) on its agent core, records every finished message and setting in the
/// session tree, publishes every event (durable ones through the event log), and carries out
/// retries, branch navigation and sub-agents.
///
/// Threads: every public method may be called from any thread; those that wait (prompt,
/// waitForIdle, abort, navigateTree, dispatch of a compaction) must not be called from the
/// UI thread or from inside the harness's own hooks and tools, except where noted. Queued
/// operations run on a worker thread the harness owns; the core's events arrive on the core's
/// run thread. `mutex_` guards the fields and is never held while calling out (the core, the
/// session, the log, the broadcaster, hooks, extensions, providers).
///
/// Busy and idle: `operation.idle` is false while a queued operation runs and also while an
/// idle-time change (a setting, a deferred message, a retry's move, a navigation) is being
/// made, so that no turn starts under a half-made change; changes that arrive meanwhile wait
/// as pending mutations and are applied before the harness is idle again.
///
/// Made by create() only, in two phases, so that every callback can hold it weakly. The
/// destructor drops the queued inputs (their callers get a cancellation), aborts the running
/// turn and joins the worker; it must not run on the harness's own threads.
class AgentHarness : public std::enable_shared_from_this<AgentHarness> {
 public:
  /// Builds the harness, activates its extensions in order, wires its core and mirrors the
  /// session's current branch into the core. Cannot fail.
  [[nodiscard]] static std::shared_ptr<AgentHarness> create(AgentHarnessOptions options);
  ~AgentHarness();

  AgentHarness(const AgentHarness&) = delete;
  AgentHarness& operator=(const AgentHarness&) = delete;

  [[nodiscard]] HarnessState state() const;
  [[nodiscard]] OperationState operation() const;
  [[nodiscard]] const std::shared_ptr<SessionManager>& session() const noexcept;
  [[nodiscard]] const std::shared_ptr<AgentEventLog>& eventLog() const noexcept;
  /// What reads of the session's stores have read past so far (an entry or event whose stored
  /// line is damaged) and what opening left unreconciled between them, as the session library
  /// reports a problem.
  [[nodiscard]] std::vector<SessionLibraryDiagnostic> storeDiagnostics() const;

  // Input. prompt() waits for its turn's final answer (or throws its failure); inject and
  // mailbox return once the input is queued or, for `later`, stored.
  AssistantMessage prompt(UserMessage message);
  AssistantMessage prompt(const std::string& text);
  void inject(HarnessInput input, InputPriority priority);
  void mailbox(MailboxMessage message, InputPriority priority);

  // Settings and messages from outside a turn: applied at once when idle, else after the
  // running operation.
  void appendMessage(AgentMessage message);
  void nextTurn(AgentMessage message);
  void setModel(Model model);
  void setReasoningLevel(ReasoningLevel level);
  void setActiveTools(std::vector<std::string> names);

  /// Runs a user turn on the named skill's text (and the instructions), as prompt() does.
  /// Throws "Unknown skill: <name>" when the resources hold none of that name.
  AssistantMessage skill(const std::string& name,
                         const std::optional<std::string>& additionalInstructions = std::nullopt);
  /// The same for a prompt template filled with `args`; "Unknown prompt template: <name>".
  AssistantMessage promptFromTemplate(const std::string& name,
                                      const std::vector<std::string>& args);

  /// Queues a compaction behind everything queued and waits for its result.
  CompactionResult compact(const std::optional<std::string>& custom);
  CompactionResult compact(const CompactRequest& request);
  /// Queues a compaction by `delivery` (interrupt: first, cutting a running turn's model run
  /// short) and waits for its result.
  CompactionResult submitCompact(const CompactRequest& request, CommandDelivery delivery);
  /// Queues the compaction as submitCompact does and returns at once; the future gives its
  /// result or failure, so a caller with a queue of its own need not be held up meanwhile.
  [[nodiscard]] std::future<CompactionResult> queueCompact(const CompactRequest& request,
                                                           CommandDelivery delivery);

  /// Runs one client command with its delivery; see the command table of each case.
  void dispatch(const AgentCommand& command, CommandDelivery delivery);
  /// Queues a prompt as dispatch() does with the enqueue delivery; `onDropped` runs when an
  /// abort or the harness's end drops it from the queue before it became a turn (on the
  /// thread that drops it, never under the harness's lock), and not otherwise.
  void enqueuePrompt(const AgentCommand::Prompt& prompt, std::function<void()> onDropped);

  /// Drops every waiting input (waiting callers get AgentError cancelled), cancels the
  /// running turn or compaction and returns once the core is idle. The running operation still ends
  /// by its own steps, usually after this returns.
  AbortResult abort();
  /// Returns once nothing runs and nothing waits. Woken by the end of each operation.
  void waitForIdle();

  /// Moves the session to `targetId`, optionally summarising the branch being left. Holds
  /// the harness busy while it runs. `signal` cancels the summary's model call.
  NavigateTreeResult navigateTree(const std::string& targetId, const NavigateOptions& options,
                                  std::shared_ptr<platform::CancellationSignal> signal = nullptr);

  // History. Event-log errors pass through unchanged.
  [[nodiscard]] StartedEventStream eventStream(int64_t initialDurableCount);
  [[nodiscard]] std::vector<AgentEventEntry> loadLatestDurables(
      const std::optional<AgentEventID>& branch, int64_t count);
  [[nodiscard]] std::vector<AgentEventEntry> loadDurablesBefore(const AgentEventID& id,
                                                                int64_t count);
  /// Reads the branch that ends at `branch` from its start (see AgentEventLog).
  [[nodiscard]] std::vector<AgentEventEntry> loadEarliestDurables(const AgentEventID& branch,
                                                                  int64_t count);
  [[nodiscard]] std::vector<AgentEventEntry> loadDurablesAfter(const AgentEventID& id,
                                                               const AgentEventID& branch,
                                                               int64_t count);
  /// The messages of the current branch's message entries, root first.
  [[nodiscard]] std::vector<AgentMessage> messages() const;

  /// Registers a hook handler; the token removes it again.
  template <HarnessHookEvent Event>
  SubscriptionToken on(HarnessHookHandler<Event> handler) {
    std::scoped_lock lock(mutex_);
    return hooks_.add<Event>(std::move(handler));
  }
  void unsubscribe(SubscriptionToken token);

  /// Logs a durable event (when there is a log), then broadcasts it; the logged entry's id.
  std::optional<AgentEventID> publishPublicEvent(AgentEvent event);

  // Sub-agents.
  [[nodiscard]] SubHarnessBlueprint makeSubHarnessBlueprint() const;
  /// Tells every extension, in order, that the session stops.
  void deactivateExtensions();

 private:
  explicit AgentHarness(AgentHarnessOptions options);
  void activate();

  // Queue and operations.
  void enqueue(QueuedInput input, bool atFront);
  void workerLoop();
  void runTurn(QueuedInput input);
  // Each runs its turn, throws a failure the turn's events do not tell, and returns one they
  // do (or none).
  std::exception_ptr runUserTurn(const UserMessage& message);
  std::exception_ptr runMailboxTurn(const MailboxMessage& message);
  /// Tells clients, as a failed command, that the input given with `delivery` failed with
  /// `error`: durably when the log takes it, else live.
  void publishUnawaitedFailure(const HarnessInput& input, CommandDelivery delivery,
                               const std::exception_ptr& error);
  CompactionResult performCompaction(const CompactRequest& request);
  void publishCompactFailure(const std::exception_ptr& error);
  /// Marks the running compaction as ended, ahead of the event that tells its end: a reader
  /// that reads the operation after subscribing then either gets that event or finds it stored.
  void markCompactionEnded();
  [[nodiscard]] AssistantMessage lastAssistantMessage() const;
  [[nodiscard]] bool claimIdle();
  /// Takes the write locks of both stores, or lets go of both: a harness that held one alone
  /// would store a turn in one store and fail it in the other.
  [[nodiscard]] bool holdStoreLocks();
  /// At the start of each operation of a harness that holds neither store: another window
  /// that held them may have gone. Once it has taken them over, the harness tells its
  /// followers, before anything of the operation, a branch change for the take-over, so that
  /// each reads the branch again with what the other window stored.
  void holdStoreLocksIfLoose();
  /// The event log's current leaf as stored; none without a log or when it cannot be read.
  [[nodiscard]] std::optional<AgentEventID> storedEventLeaf();
  /// Once the locks are taken over from another window: reads again what the harness keeps
  /// of the stores (the entries' events, the core's context), and settles the log with the
  /// history as an open does. False when the history cannot be read.
  [[nodiscard]] bool readStoresTakenOver();
  /// Ends a turn one of whose writes failed: nothing more of its run is stored, and the log
  /// is brought in line with the history, as an open after a kill would, with the turn
  /// ended as failed.
  void endTurnAfterStoreFailure();
  /// How the log is brought in line with the history.
  struct StoreSettling {
    /// The end of a turn the log leaves running.
    TurnEndReason openTurnEnd = TurnEndReason::interrupted();
    /// The turn one of whose writes failed, ended last when the log shows it without an end.
    std::optional<TurnEnded> failedTurn;
  };
  /// Brings the log in line with the history, as an open does; the note for the user, if
  /// any. When the disk refuses, the settling is left for settleStoresLeftApart.
  std::optional<std::string> reconcileOrDefer(const StoreSettling& settling);
  /// Before an operation's first write: settles the stores that reconcileOrDefer left apart,
  /// or throws what the disk said, so that nothing is stored on top of a disagreement (a later
  /// entry mapped past it would hide it from every open after).
  void settleStoresLeftApart();
  /// Settles, throwing what the stores throw.
  std::optional<std::string> settleStores(const StoreSettling& settling);
  /// Runs `publish`, the announcement of a setting change the history holds; when the log
  /// refuses it, leaves the stores to be settled before the next write.
  std::optional<AgentEventID> publishSettingChange(
      const std::function<std::optional<AgentEventID>()>& publish);
  /// Gives the log the model and reasoning-level changes the history holds at the tip of its
  /// branch without their events (the log refused them, or the process died between the two
  /// writes), each after the event of the entry before them, and maps them. Throws what the log
  /// throws.
  void logUnloggedSettings();
  /// Whether the log's branch shows a turn after its last turn end.
  [[nodiscard]] bool isTurnLeftOpenInLog();
  /// Claims the idle harness, or records the change in the pending mutations when busy; true
  /// when claimed. The two happen under one lock hold, so a change is never both or neither.
  [[nodiscard]] bool claimIdleOrDefer(const std::function<void(PendingMutations&)>& defer);
  /// Runs `work` on the claimed harness, then releases it; `work`'s error wins.
  void runClaimed(const std::function<void()>& work);
  void waitAndClaimIdle();
  void releaseIdle();
  /// Applies the pending mutations, then marks the harness idle (and runs `resetLocked`) in
  /// the same lock hold that finds none left. A failed pass ends the applying, leaves its
  /// changes pending and is returned; the harness is idle all the same.
  [[nodiscard]] std::exception_ptr settleAndMarkIdle(const std::function<void()>& resetLocked);
  [[nodiscard]] bool hasPendingMutations() const;

  // Context.
  void applyContext();
  [[nodiscard]] AgentHarnessResources resolveResources(
      const std::shared_ptr<platform::CancellationSignal>& signal);
  void publishDiagnosticsIfChanged(std::vector<ResourceDiagnostic> diagnostics);
  [[nodiscard]] std::string resolveSystemPrompt(const AgentHarnessResources& resources);

  // Settings.
  void applyPendingMutations();
  void storeDeferred(const AgentMessage& message, const char* operation);
  // `isRecorded` turns true once the session holds the change: a later failure (of publishing)
  // must not make a pending pass store it again.
  void applyModel(const Model& model, bool& isRecorded);
  void applyReasoningLevel(ReasoningLevel level, bool& isRecorded);
  void applyActiveTools(const std::vector<std::string>& names);

  // Commands.
  void retry(const RetryTarget& target, CommandDelivery delivery);
  /// Moves both leaves back before the retried prompt and gives that prompt.
  [[nodiscard]] UserMessage retryWhileClaimed(const AgentCommand& command,
                                              CommandDelivery delivery);
  [[noreturn]] void throwInvalidCommand(const AgentCommand& command, CommandDelivery delivery,
                                        const std::string& message);
  void publishCommandFailure(const AgentCommand& command, CommandDelivery delivery,
                             const std::exception_ptr& error);
  NavigateTreeResult navigateWhileClaimed(const std::string& targetId,
                                          const NavigateOptions& options,
                                          std::shared_ptr<platform::CancellationSignal> signal);

  // Loop events and publishing.
  void handleAgentEvent(const AgentLoopEvent& event,
                        const std::shared_ptr<platform::CancellationSignal>& signal);
  std::optional<AgentEventID> publishLoopEvent(const AgentLoopEvent& event);
  /// Sets `state_.model` and the copy the loop events share; `mutex_` is held by the caller.
  void setModelLocked(const Model& model);
  void recordHardFailure(const std::exception_ptr& error, const std::string& operation,
                         const std::shared_ptr<platform::CancellationSignal>& signal);
  [[nodiscard]] AgentError agentHistoryWriteFailure(const std::exception_ptr& error,
                                                    const std::string& operation) const;
  [[nodiscard]] std::optional<AgentEventID> currentEventLogLeaf();
  void setEventLogLeaf(const std::optional<AgentEventID>& leaf);
  /// Moves the log's leaf to `leaf` as setEventLogLeaf does; false, and nothing moved, when the
  /// log no longer holds that event.
  [[nodiscard]] bool setEventLogLeafIfStored(const AgentEventID& leaf);
  /// The log's half of a move whose session half is stored: the log's leaf goes to the event
  /// of `entryId`, or of the nearest entry above it that has one the log still holds (the root
  /// when none has).
  /// The log's leaf is what commits a move: when the log refuses, the session goes back to
  /// `sessionLeafBefore` and the failure passes on, so a move reported failed is undone in both.
  void completeMoveInEventLog(const std::optional<std::string>& entryId,
                              const std::optional<std::string>& sessionLeafBefore);
  void mapSessionEntry(const std::optional<std::string>& entryId,
                       const std::optional<AgentEventID>& eventId);
  void mapCurrentEventLeaf(const std::optional<std::string>& entryId);
  void mapLastStoredEntry(const AgentEventID& turnEnd);
  [[nodiscard]] AgentHarnessContext makeContext(
      const std::shared_ptr<platform::CancellationSignal>& signal) const;

  // Sub-agents.
  [[nodiscard]] std::vector<std::shared_ptr<const AgentTool>> subHarnessTools() const;
  [[nodiscard]] AgentHarnessOptions makeSubHarnessOptions(
      std::shared_ptr<SessionManager> session, const std::string& instructions,
      std::vector<std::shared_ptr<const AgentTool>> tools) const;
  std::shared_ptr<AgentHarness> makeSubHarness(SubHarnessContext context,
                                               const std::string& instructions);
  [[nodiscard]] AgentExtensionContext makeExtensionContext();

  // Fixed at construction.
  const AgentHarnessOptions options_;
  const std::shared_ptr<SessionManager> session_;
  const std::shared_ptr<ExecutionEnv> env_;
  const std::shared_ptr<AgentEventLog> eventLog_;
  EventBroadcaster eventBroadcaster_;
  PublicEventPublisher publisher_;
  EventLeafIndex eventLeaves_;
  // Used only from the core's listener, which the core calls one event at a time.
  LoopEventTranslator loopEvents_;
  // Empty until every extension is activated: an extension that changes the tools from its
  // activation sees construction as far as it has come.
  HarnessToolRegistry toolRegistry_{{}, {}};

  // Serialises a diagnostics list's comparison with its publication; taken before `mutex_`.
  std::mutex diagnosticsDelivery_;
  mutable std::mutex mutex_;
  // Signalled when an entry is queued, the harness becomes idle, or it is stopping.
  std::condition_variable workChanged_;
  HarnessState state_;
  // `state_.model` as the loop events name it, replaced (never changed) with it: events are
  // published for every streamed delta, and a copy of the model for each would cost more
  // than the delta.
  std::shared_ptr<const Model> eventModel_;
  OperationState operation_;
  HarnessHookMap hooks_;
  std::deque<QueuedInput> inputQueue_;
  // True while the worker runs an entry (from taking it until its caller is resumed).
  bool draining_ = false;
  bool stopping_ = false;
  // The diagnostic of a branch model the harness could not resolve, until one is resolved.
  std::optional<ResourceDiagnostic> modelDiagnostic_;
  /// Set by the constructor alone, so read without the lock.
  std::optional<std::string> reconciliationNote_;
  bool holdsStoreLocks_ = false;
  // Set while the disk refuses to bring the log in line with the history: the settling still
  // to be done before the next write.
  std::optional<StoreSettling> unsettled_;
  // The id of a reply of the running turn that the history refused to store.
  std::optional<std::string> unstoredReplyId_;
  std::vector<ResourceDiagnostic> lastResourceDiagnostics_;
  // The signal of the running compaction, from the moment the worker takes it, so that
  // abort() reaches it.
  std::shared_ptr<platform::CancellationSignal> compactionSignal_;

  // Declared after everything its callbacks use: its destructor ends the run in progress and
  // joins the run's thread before those members go. The callbacks hold the harness by plain
  // pointer for that reason; none of them can outlive the core.
  std::unique_ptr<AgentCore> agent_;
  // Declared last: joined before anything it uses is destroyed.
  std::jthread worker_;
};

}  // namespace brivel::agent
