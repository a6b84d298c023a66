#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/agent_runtime_diagnostic.hpp"
#include "agent/harness/agent_runtime_event_state.hpp"
#include "agent/harness/started_event_stream.hpp"
#include "agent/io/agent_event_id.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/resource_diagnostic.hpp"
#include "agent/messages/agent_content.hpp"
#include "agent/messages/content_block.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "agent/runtime/runtime_bindings.hpp"
#include "agent/session/session_entry.hpp"
#include "agent/session/session_library_diagnostic.hpp"
#include "agent/session/session_metadata.hpp"
#include "app_runtime/models/composer_selection.hpp"
#include "app_runtime/models/sandbox_mode.hpp"
#include "app_runtime/sessions/attachment_draft.hpp"
#include "app_runtime/sessions/compaction_outcome.hpp"
#include "app_runtime/sessions/compaction_tracker.hpp"
#include "app_runtime/sessions/dropped_prompt.hpp"
#include "app_runtime/sessions/sent_prompt.hpp"
#include "app_runtime/sessions/session_models.hpp"
#include "app_runtime/support/main_executor.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {
class AgentEventLog;
class AgentHarness;
class SessionManager;
}  // namespace brivel::agent

namespace brivel::runtime {

class BackgroundQueue;
class ReaderFence;
class SandboxModeEnv;

/// Every entry of a session's tree, in the tree's order, and the tip of its current branch
/// (none in an empty tree).
struct AgentHistoryState {
  std::vector<agent::SessionEntry> entries{};
  std::optional<std::string> currentLeaf{};

  bool operator==(const AgentHistoryState&) const = default;
};

/// What start() is given: the first prompt with its attachments and the composer's choice.
struct SessionStartOptions {
  std::optional<std::string> initialText{};
  std::vector<AttachmentDraft> initialAttachments{};
  std::optional<ComposerSelection> initialSelection{};
  /// Only whether isLoadingHistory rises during the start; the history is folded either way.
  bool skipHistoryLoad = false;
};

/// The app's handle on one stored agent session: it installs the session's AgentHarness,
/// turns the window's prompts, aborts, retries, compactions and model changes into harness
/// commands, and folds the harness's events into observable state.
///
/// Made by create() and held by shared_ptr (the SessionStore keeps the live ones). Every
/// member is called on the main thread, where the observable state lives. The blocking work
/// runs elsewhere:
/// - Commands pass one serial strand in call order (two quick sends, or a send then an abort,
///   reach the harness in that order). A compaction is queued on the strand and awaited off
///   it, so later commands are not held up.
/// - A reader thread per installed harness folds the stored history, the live events and every
///   branch replay into the runtime state and posts each change through the MainExecutor.
///   Live items that arrive while the history or a replay loads wait behind it; deltas are
///   dropped before posting. The strand does not wait for the stored history: a prompt sent to
///   a long session goes out while its history is still being folded.
/// Failures of an operation are recorded in `error` as "<operation> failed: <text>" and in
/// `runtimeDiagnostic`, never thrown.
///
/// Before a new harness replaces one, and when the session stops, the running turn is aborted,
/// awaited and the extensions deactivated, so no two harnesses write one session.
class Session : public std::enable_shared_from_this<Session> {
 public:
  using Completion = std::function<void()>;
  /// Makes the event log of a session from its metadata; may throw.
  using EventLogFactory =
      std::function<std::shared_ptr<agent::AgentEventLog>(const agent::SessionMetadata&)>;

  /// Sets every property to its initial value; starts nothing and touches no file. Without
  /// `eventLogs`, a stored session's log is the "events" folder beside its entries, any other's
  /// a private folder of its own.
  [[nodiscard]] static std::shared_ptr<Session> create(agent::RuntimeBindings bindings,
                                                       agent::SessionMetadata metadata,
                                                       MainExecutor main,
                                                       SessionModels models = {},
                                                       EventLogFactory eventLogs = {});
  /// Drops the commands not yet started, waits for the running one, deactivates the
  /// extensions and ends the reader. An abort (or a stop) requested and not yet delivered is
  /// delivered here.
  ~Session();

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  [[nodiscard]] const std::string& id() const noexcept { return id_; }
  [[nodiscard]] const std::string& cwd() const noexcept { return cwd_; }
  [[nodiscard]] const agent::RuntimeBindings& bindings() const noexcept { return bindings_; }

  // Observable state; notified per property, an equal assignment notifies nobody.
  [[nodiscard]] const Observable<agent::SessionMetadata>& metadata() const { return metadata_; }
  [[nodiscard]] const Observable<bool>& isStreaming() const { return isStreaming_; }
  [[nodiscard]] const Observable<bool>& isLoadingHistory() const { return isLoadingHistory_; }
  [[nodiscard]] const Observable<bool>& isCompacting() const { return isCompacting_; }
  [[nodiscard]] const Observable<std::optional<std::string>>& error() const { return error_; }
  /// How the last compaction ended; none while one runs, before the first and once a turn has
  /// started after it. Set before isCompacting is lowered, so whoever follows the flag finds
  /// the outcome in place; a compaction that ends neither completed nor failed (the session
  /// stopped) leaves none. Derived from the stored branch as well, so a reopened session holds
  /// the outcome it held before.
  [[nodiscard]] const Observable<std::optional<CompactionOutcome>>& lastCompaction() const {
    return lastCompaction_;
  }
  /// The runtime state's failure report: its failure as the engine gave it, its message (and
  /// `error`) worded as a person reads it.
  [[nodiscard]] const Observable<std::optional<agent::AgentRuntimeDiagnostic>>&
  runtimeDiagnostic() const {
    return runtimeDiagnostic_;
  }
  [[nodiscard]] const Observable<std::vector<agent::SessionLibraryDiagnostic>>&
  sessionListDiagnostics() const {
    return sessionListDiagnostics_;
  }
  [[nodiscard]] const Observable<std::vector<agent::ResourceDiagnostic>>& resourceDiagnostics()
      const {
    return resourceDiagnostics_;
  }
  /// Incremented at every harness installation.
  [[nodiscard]] const Observable<int64_t>& eventStreamRevision() const {
    return eventStreamRevision_;
  }
  [[nodiscard]] const Observable<std::optional<agent::Model>>& model() const { return model_; }
  [[nodiscard]] const Observable<agent::ReasoningLevel>& reasoningLevel() const {
    return reasoningLevel_;
  }
  /// The mode the session's commands run in now.
  [[nodiscard]] const Observable<SandboxMode>& sandboxMode() const { return sandboxMode_; }
  [[nodiscard]] const Observable<bool>& isStarted() const { return isStarted_; }
  /// The content of each prompt the harness takes up live, in order, a sent one or a queued
  /// follow-up; every delivery notifies, also of a content equal to the last one. Replayed
  /// history is not delivered again.
  [[nodiscard]] const Observable<std::vector<agent::AgentContent>>& deliveredPrompt() const {
    return deliveredPrompt_;
  }
  /// Each prompt refused before it became a turn, in order, a sent one or a queued follow-up:
  /// refused as its command ran (its selection could not be resolved or applied, its
  /// attachments read, no harness), by the harness when it took it up (the stores refused it),
  /// or a start's first prompt when the start failed. Its failure is recorded first, in
  /// `runtimeDiagnostic` (and `error` for a refused command). Every refusal notifies, also of
  /// one equal to the last.
  [[nodiscard]] const Observable<SentPrompt>& refusedPrompt() const { return refusedPrompt_; }
  /// Each prompt the harness held queued and dropped before it became a turn, oldest first: by
  /// an abort (no reason), by stop() or by a new harness taking the session over (with the
  /// reason). Every drop notifies, also of one equal to the last.
  [[nodiscard]] const Observable<DroppedPrompt>& droppedPrompt() const { return droppedPrompt_; }
  /// The installed harness (for the transcript); every assignment notifies.
  [[nodiscard]] const Observable<std::shared_ptr<agent::AgentHarness>>& harness() const {
    return harness_;
  }
  /// "Resource diagnostic: <source> at <path or unknown>: <message>" for one,
  /// "Resource diagnostics: <n> resources could not be loaded" for more; none without.
  [[nodiscard]] std::optional<std::string> resourceDiagnosticMessage() const;

  // The history of the installed harness, for the transcript. Any thread; they read the
  // event log or the session tree (I/O) and throw its failures unchanged. Without a harness:
  // nothing (an event stream with no history whose live part has already ended).
  [[nodiscard]] agent::StartedEventStream eventStream(int64_t initialDurableCount) const;
  [[nodiscard]] std::vector<agent::AgentEventEntry> loadLatestDurables(
      const std::optional<agent::AgentEventID>& branch, int64_t count) const;
  [[nodiscard]] std::vector<agent::AgentEventEntry> loadDurablesBefore(
      const agent::AgentEventID& id, int64_t count) const;
  /// The branch that ends at `branch` read from its start: its first `count` entries, or the
  /// `count` after `id` on it.
  [[nodiscard]] std::vector<agent::AgentEventEntry> loadEarliestDurables(
      const agent::AgentEventID& branch, int64_t count) const;
  [[nodiscard]] std::vector<agent::AgentEventEntry> loadDurablesAfter(
      const agent::AgentEventID& id, const agent::AgentEventID& branch, int64_t count) const;
  /// The installed harness's tree: its entries, then its current leaf.
  [[nodiscard]] AgentHistoryState agentHistoryState() const;
  /// `failure` as a person reads it (failureWording), of the session as last installed. Any
  /// thread: the transcript words a failed turn with it as it folds the history.
  [[nodiscard]] std::string failureWordingOf(const agent::AgentFailure& failure) const;

  /// Opens the stored session, installs a harness, applies the selection (its sandbox mode,
  /// model and reasoning level), raises isStarted and sends the first prompt when it has text.
  /// A harness installed before is retired before the opening, also when the opening fails.
  /// isStarted does not wait for the stored history's state: isLoadingHistory falls once that
  /// state is shown as well (or at once on a failure). Failures are recorded under "start",
  /// after the stored state, so the history does not hide them. `onEnded` runs on the main
  /// thread once the start has ended, after isStarted has risen or the failure has been
  /// recorded; not at all when the session is gone by then.
  void start(SessionStartOptions options = {}, Completion onEnded = {});
  /// Lists the stored sessions of the workspace `cwd` (of every workspace when none) on the
  /// strand. On the main thread it then stores the listing's diagnostics and hands the records
  /// to `done`; a failure of the library reaches `done` unchanged, the diagnostics as they were.
  void listSessions(const std::optional<std::string>& cwd,
                    std::function<void(std::vector<agent::SessionMetadata> sessions,
                                       std::exception_ptr error)>
                        done);
  /// Opens the stored session `metadata` names and installs a harness for it, with the model and
  /// reasoning level the session holds now, on the strand. `done` runs on the main thread with
  /// the failure of the opening or the installation unchanged, or none; nothing is recorded.
  /// The installed harness is retired once the opening has succeeded, so a failed one keeps it.
  void resume(const agent::SessionMetadata& metadata,
              std::function<void(std::exception_ptr error)> done = {});
  /// Marks the session stopped, aborts the running turn, waits for it to end and deactivates
  /// the extensions; `onStopped` then runs on the main thread.
  void stop(Completion onStopped = {});

  // Commands: fire and forget, failures recorded under the action named ("<action> failed:
  // …"), save a refusal because the session is open elsewhere, which tells itself.
  /// Applies the selection ("send"), then sends the prompt.
  void send(const std::string& text, const std::vector<AttachmentDraft>& attachments,
            const std::optional<ComposerSelection>& selection);
  void send(const std::string& text, const std::vector<agent::ContentBlock>& attachments = {});
  /// A prompt to follow the running turn ("followUp"); when idle, a plain send.
  void followUp(const std::string& text, const std::vector<agent::ContentBlock>& attachments = {});
  void sendFollowUp(const std::string& text, const std::vector<AttachmentDraft>& attachments);
  /// Delivered to the harness installed when the strand reaches it, even when the session is
  /// released first.
  void abort();
  void retryLastUserTurn();
  void retryUserTurn(const std::string& entryId);
  /// Raises isCompacting at once; the future is ready once the compaction has ended and
  /// isCompacting has been lowered (a failure is recorded under "compact", not thrown), or
  /// holds a broken promise once the session has gone before the compaction ended. The end
  /// lands behind the reader's account of the events the harness published before it, which
  /// may reach past it (the turn of a prompt queued behind the compaction). Where the reader
  /// has told the compaction's end, its account stands and the command's end changes nothing
  /// but the flag, so a failure it brings is never shown under what followed it; one that
  /// lands after another compaction has started (a later command, or one the harness began)
  /// changes nothing either: the state shows the one that runs.
  std::shared_future<void> compact(const std::optional<std::string>& custom = std::nullopt);
  void setModel(const agent::Model& model);

 private:
  Session(agent::RuntimeBindings bindings, agent::SessionMetadata metadata, MainExecutor main,
          SessionModels models, EventLogFactory eventLogs);

  /// What a selection resolves to on the main thread, for the strand to apply.
  struct ResolvedSelection {
    SandboxMode sandboxMode = SandboxMode::fullAccess;
    std::optional<agent::Model> model;
    agent::ReasoningLevel reasoning = agent::ReasoningLevel::off;
  };
  [[nodiscard]] std::optional<ResolvedSelection> resolveSelection(
      const std::optional<ComposerSelection>& selection) const;

  // Main thread.
  void recordActionError(const agent::AgentFailure& failure, std::string_view action);
  /// `failedCommand` is the session's name for the command whose failure a command diagnostic
  /// of `state` tells of.
  void applyRuntimeState(const agent::AgentRuntimeEventState& state,
                         const std::optional<std::string>& failedCommand);
  /// Shows whether a compaction runs, as the tracker tells it.
  void showCompacting();
  /// Records what reading the stored history of installation `generation` failed with or met,
  /// then counts that history as shown. Nothing for a stale installation.
  void showHistory(int64_t generation, const std::optional<agent::AgentFailure>& failure,
                   const std::vector<agent::SessionLibraryDiagnostic>& damage);
  /// Lowers isLoadingHistory once the running start has ended and the stored history of the
  /// installation it ended with is shown, whichever comes last.
  void endHistoryLoadIfShown();
  /// Runs `apply` on the main thread if the session still exists then.
  void postToSelf(std::function<void(Session&)> apply);
  /// Records `error` under `action` on the main thread. Its failure is taken here: only a
  /// value crosses threads, never the exception object.
  void postFailure(const std::exception_ptr& error, std::string action);
  /// Hands `refused` back on the main thread, to whoever sent it.
  void postRefusal(SentPrompt refused);
  /// Queues `work` on the strand; a throw is recorded under `action`.
  void runCommand(std::string action, std::function<void()> work);
  void dispatchPromptLater(std::string action, std::string text,
                           std::vector<agent::ContentBlock> blocks,
                           std::optional<ResolvedSelection> selection);
  /// Why the harness drops its queued prompts when it does: set by the strand around the
  /// aborts it makes, read by whichever thread drops them.
  enum class DropCause { stopAsked, closed, restarted, other };
  /// What the harness calls when it drops `prompt` unsent: hands it back on the main thread
  /// with the reason its cause gives, while the session exists.
  [[nodiscard]] std::function<void()> dropNotice(SentPrompt prompt);
  /// What a person is told of a prompt dropped for `cause`: nothing for a stop they asked for.
  [[nodiscard]] static std::optional<std::string> droppedPromptReason(DropCause cause);

  /// The model an installation starts with: the session's, else the catalogue's fallback; or
  /// the failure to find one, as a value to be thrown on the strand.
  struct InstallationModel {
    std::optional<agent::Model> model;
    std::optional<agent::AgentFailure> failure;
  };
  [[nodiscard]] InstallationModel installationModel() const;

  // Strand.
  /// Lists the library and posts the listing's diagnostics; throws the library's failure.
  [[nodiscard]] std::vector<agent::SessionMetadata> listOnStrand(
      const std::optional<std::string>& cwd);
  /// The installation's generation and a future that is ready once its stored history has
  /// been folded and posted (an invalid one when the history could not be followed).
  struct Installation {
    int64_t generation = 0;
    std::future<void> historyFolded;
  };
  /// Installs a harness over `manager`; the one before it must have been retired.
  Installation installOnStrand(const std::shared_ptr<agent::SessionManager>& manager,
                               const agent::SessionMetadata& metadata, const agent::Model& model,
                               agent::ReasoningLevel reasoning);
  void retireHarnessOnStrand();
  void applySelectionOnStrand(const std::optional<ResolvedSelection>& selection);
  [[nodiscard]] agent::AgentHarness& requireHarness() const;
  [[nodiscard]] std::shared_ptr<agent::AgentHarness> historySource() const;
  /// `metadata` is that of the session the harness holds; none keeps the one before.
  void setHistorySource(std::shared_ptr<agent::AgentHarness> harness,
                        std::optional<agent::SessionMetadata> metadata);
  void stopReader();
  /// Reads and folds the branch that ends at `tip` (none: an empty history) on the reader
  /// thread, then follows `live`, which was subscribed before the tip was read. Ready once the
  /// stored history is folded and its state posted to the main thread. `session` is the
  /// installed session's metadata, for the wording of the failures it folds.
  [[nodiscard]] std::future<void> startReader(
      platform::Channel<agent::AgentEventStreamItem>::Receiver live,
      std::optional<agent::AgentEventID> tip, std::shared_ptr<agent::AgentHarness> harness,
      int64_t generation, agent::SessionMetadata session);

  const std::string id_;
  const std::string cwd_;
  const agent::RuntimeBindings bindings_;
  const MainExecutor main_;
  const SessionModels models_;
  const EventLogFactory eventLogs_;
  const std::shared_ptr<SandboxModeEnv> env_;

  Observable<agent::SessionMetadata> metadata_;
  Observable<bool> isStreaming_{false};
  Observable<bool> isLoadingHistory_{false};
  Observable<bool> isCompacting_{false};
  Observable<std::optional<std::string>> error_;
  Observable<std::optional<CompactionOutcome>> lastCompaction_;
  // Which compaction the state shows: the commands' ends and the reader's states race.
  CompactionTracker compactions_;
  Observable<std::optional<agent::AgentRuntimeDiagnostic>> runtimeDiagnostic_;
  Observable<std::vector<agent::SessionLibraryDiagnostic>> sessionListDiagnostics_;
  Observable<std::vector<agent::ResourceDiagnostic>> resourceDiagnostics_;
  Observable<int64_t> eventStreamRevision_{0};
  Observable<std::optional<agent::Model>> model_;
  Observable<agent::ReasoningLevel> reasoningLevel_{agent::ReasoningLevel::medium};
  Observable<SandboxMode> sandboxMode_{SandboxMode::fullAccess};
  Observable<bool> isStarted_{false};
  Observable<std::vector<agent::AgentContent>> deliveredPrompt_;
  Observable<SentPrompt> refusedPrompt_;
  Observable<DroppedPrompt> droppedPrompt_;
  Observable<std::shared_ptr<agent::AgentHarness>> harness_;
  // The installation whose reader's states the main thread takes; older ones are stale.
  int64_t shownGeneration_ = 0;
  // The installation the running start has ended with (0: none yet), and the newest one whose
  // stored history is shown: isLoadingHistory falls when the two meet.
  int64_t startedGeneration_ = 0;
  int64_t historyShownGeneration_ = 0;

  // The installed harness for the history reads of other threads, and the metadata of the
  // session last installed, for their wording of failures; set by the strand.
  mutable std::mutex historyMutex_;
  std::shared_ptr<agent::AgentHarness> historySource_;
  agent::SessionMetadata historyMetadata_;

  // Strand only (and the destructor, once the strand is joined).
  std::shared_ptr<agent::AgentHarness> installed_;
  int64_t installedGeneration_ = 0;
  std::shared_ptr<platform::CancellationSignal> readerStop_;
  // Passes the compaction commands' ends on behind the reader's account of the events published
  // before them; none while no reader runs.
  std::shared_ptr<ReaderFence> readerFence_;

  const std::shared_ptr<std::atomic<DropCause>> dropCause_;
  // Aborts asked for and not yet run by the strand: the destructor delivers them.
  std::atomic<int> pendingAborts_{0};
  // Tells compaction waiters to give up when the session goes.
  const std::shared_ptr<std::atomic<bool>> isClosing_;
  std::unique_ptr<BackgroundQueue> compactionWaits_;
  std::unique_ptr<BackgroundQueue> strand_;
  // Last: joined (by the destructor, after the strand) before the state it posts into goes.
  std::jthread reader_;
};

}  // namespace brivel::runtime
