#include "app_runtime/sessions/session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/agent_runtime_event_reducer.hpp"
#include "agent/harness/agent_session_metadata.hpp"
#include "agent/harness/event_log_root.hpp"
#include "agent/harness/event_stream_overflow.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/io/agent_command.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/events/command_failed.hpp"
#include "agent/io/events/compact_completed.hpp"
#include "agent/io/events/compact_failed.hpp"
#include "agent/io/events/compact_started.hpp"
#include "agent/io/public_failure.hpp"
#include "agent/resources/system_prompt.hpp"
#include "agent/resources/system_prompt_config.hpp"
#include "agent/resources/system_prompt_context.hpp"
#include "agent/session/session_library.hpp"
#include "agent/session/session_list_options.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/tasks/task_extension.hpp"
#include "app_runtime/sessions/app_logger.hpp"
#include "app_runtime/sessions/failure_wording.hpp"
#include "app_runtime/sessions/harness_activity.hpp"
#include "app_runtime/sessions/reader_fence.hpp"
#include "app_runtime/sessions/sandbox_mode_env.hpp"
#include "app_runtime/sessions/session_folder.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "platform/background_priority.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_observer.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::runtime {
namespace {

using agent::AgentEvent;

// Every durable event of the branch: the history is folded whole.
constexpr int64_t kAllEvents = std::numeric_limits<int64_t>::max();

// A move to another branch by navigation or compaction, or the stores taken over from another
// window that wrote them meanwhile: the state is rebuilt from the branch's stored history. A
// retry's branch change is not (its history is the old one's).
bool startsReplay(const AgentEvent& event) {
  const auto* changed = event.getIf<agent::BranchChanged>();
  return changed != nullptr && changed->reason != agent::BranchChangeReason::retry;
}

// What an event does to the last compaction's outcome: a compaction's end sets it, its start
// and a turn's clear it (what a new turn follows is old news), others leave it; the outer
// optional is empty for those. Turn starts are not stored: a stored history marks a turn by its
// prompt and its end, which the live stream brings after the start.
std::optional<std::optional<CompactionOutcome>> compactionChangeOf(
    const AgentEvent& event, const agent::SessionMetadata& session) {
  using Change = std::optional<CompactionOutcome>;
  if (const auto* failed = event.getIf<agent::CompactFailed>()) {
    // Worded as a failure the compaction command records, so both reports read the same.
    return Change(
        CompactionOutcome{actionFailureWording("compact", failed->error, session)});
  }
  if (event.getIf<agent::CompactCompleted>() != nullptr) return Change(CompactionOutcome{});
  if (event.getIf<agent::CompactStarted>() != nullptr ||
      event.getIf<agent::TurnStarted>() != nullptr || event.getIf<agent::Prompted>() != nullptr ||
      event.getIf<agent::TurnEnded>() != nullptr) {
    return Change();
  }
  return std::nullopt;
}

// The outcome `history` leaves: that of its last compaction, unless a turn followed it.
std::optional<CompactionOutcome> compactionOutcomeAfter(
    const std::vector<agent::AgentEventEntry>& history,
    const agent::SessionMetadata& session) {
  std::optional<CompactionOutcome> outcome;
  for (const auto& entry : history) {
    if (auto change = compactionChangeOf(entry.event, session)) {
      outcome = std::move(*change);
    }
  }
  return outcome;
}

// The prompt a failed command event tells of: one the harness took up and could not make a
// turn of. Its diagnostic comes from the same event.
std::optional<SentPrompt> refusedPromptOf(const AgentEvent& event) {
  const auto* failed = event.getIf<agent::CommandFailed>();
  if (failed == nullptr) return std::nullopt;
  const auto* prompt = failed->command.getIf<agent::AgentCommand::Prompt>();
  if (prompt == nullptr) return std::nullopt;
  return SentPrompt::of(prompt->content);
}

// "<filePath>/events" for a stored session, else the user's private fallback directory.
std::shared_ptr<agent::AgentEventLog> makeEventLog(const agent::SessionMetadata& metadata) {
  const auto folder = sessionFolderOf(metadata);
  const auto root = folder ? std::filesystem::path(*folder) / "events"
                             : agent::fallbackEventLogRoot(agent::AgentSessionID(metadata.id));
  agent::AgentSessionMetadata session;
  session.id = agent::AgentSessionID(metadata.id);
  session.cwd = metadata.cwd;
  session.title = metadata.name;
  if (metadata.parentSessionId) {
    session.originSessionId = agent::AgentSessionID(*metadata.parentSessionId);
  }
  if (metadata.originEventId) session.originEventId = agent::AgentEventID(*metadata.originEventId);
  return std::make_shared<agent::JSONLAgentEventLog>(root, session);
}

}  // namespace

std::shared_ptr<Session> Session::create(agent::RuntimeBindings bindings,
                                         agent::SessionMetadata metadata, MainExecutor main,
                                         SessionModels models, EventLogFactory eventLogs) {
  return std::shared_ptr<Session>(new Session(std::move(bindings), std::move(metadata),
                                              std::move(main), std::move(models),
                                              std::move(eventLogs)));
}

Session::Session(agent::RuntimeBindings bindings, agent::SessionMetadata metadata,
                 MainExecutor main, SessionModels models, EventLogFactory eventLogs)
    : id_(metadata.id),
      cwd_(metadata.cwd),
      bindings_(std::move(bindings)),
      main_(std::move(main)),
      models_(std::move(models)),
      eventLogs_(eventLogs ? std::move(eventLogs) : EventLogFactory(makeEventLog)),
      env_(std::make_shared<SandboxModeEnv>(bindings_.env())),
      metadata_(std::move(metadata)),
      dropCause_(std::make_shared<std::atomic<DropCause>>(DropCause::other)),
      isClosing_(std::make_shared<std::atomic<bool>>(false)),
      compactionWaits_(std::make_unique<BackgroundQueue>()),
      strand_(std::make_unique<BackgroundQueue>(BackgroundQueue::Posted::drop)) {
  historyMetadata_ = metadata_.value();
}

Session::~Session() {
  // A command still waiting is dropped: a prompt sent while the session was busy (opening a
  // long history) must not reach the model once the session has been let go.
  strand_.reset();
  isClosing_->store(true);
  compactionWaits_.reset();
  if (installed_) {
    // An abort or a stop dropped from the strand is still owed to the running turn.
    if (pendingAborts_.load() > 0) installed_->abort();
    // As a stop would: the background tasks must not go on for a session nobody follows.
    installed_->deactivateExtensions();
  }
  stopReader();
}

std::optional<std::string> Session::resourceDiagnosticMessage() const {
  const auto& diagnostics = resourceDiagnostics_.value();
  if (diagnostics.empty()) return std::nullopt;
  if (diagnostics.size() > 1) {
    return fmt::format("Resource diagnostics: {} resources could not be loaded",
                       diagnostics.size());
  }
  const auto& only = diagnostics.front();
  return fmt::format("Resource diagnostic: {} at {}: {}", only.source,
                     only.path.value_or("unknown"), only.message);
}

void Session::postToSelf(std::function<void(Session&)> apply) {
  main_.post([weak = weak_from_this(), apply = std::move(apply)] {
    if (const auto self = weak.lock()) apply(*self);
  });
}

void Session::postFailure(const std::exception_ptr& error, std::string action) {
  postToSelf([failure = agent::publicFailure(error), action = std::move(action)](Session& self) {
    self.recordActionError(failure, action);
  });
}

std::shared_ptr<agent::AgentHarness> Session::historySource() const {
  std::scoped_lock lock(historyMutex_);
  return historySource_;
}

void Session::setHistorySource(std::shared_ptr<agent::AgentHarness> harness,
                               std::optional<agent::SessionMetadata> metadata) {
  std::scoped_lock lock(historyMutex_);
  historySource_ = std::move(harness);
  if (metadata) historyMetadata_ = std::move(*metadata);
}

std::string Session::failureWordingOf(const agent::AgentFailure& failure) const {
  agent::SessionMetadata session;
  {
    std::scoped_lock lock(historyMutex_);
    session = historyMetadata_;
  }
  return failureWording(failure, session);
}

agent::StartedEventStream Session::eventStream(int64_t initialDurableCount) const {
  if (const auto harness = historySource()) return harness->eventStream(initialDurableCount);
  auto [sender, receiver] = platform::Channel<agent::AgentEventStreamItem>::make();
  sender.finish();
  return agent::StartedEventStream{{}, std::move(receiver)};
}

std::vector<agent::AgentEventEntry> Session::loadLatestDurables(
    const std::optional<agent::AgentEventID>& branch, int64_t count) const {
  const auto harness = historySource();
  return harness ? harness->loadLatestDurables(branch, count)
                 : std::vector<agent::AgentEventEntry>{};
}

std::vector<agent::AgentEventEntry> Session::loadDurablesBefore(const agent::AgentEventID& id,
                                                                int64_t count) const {
  const auto harness = historySource();
  return harness ? harness->loadDurablesBefore(id, count) : std::vector<agent::AgentEventEntry>{};
}

std::vector<agent::AgentEventEntry> Session::loadEarliestDurables(
    const agent::AgentEventID& branch, int64_t count) const {
  const auto harness = historySource();
  return harness ? harness->loadEarliestDurables(branch, count)
                 : std::vector<agent::AgentEventEntry>{};
}

std::vector<agent::AgentEventEntry> Session::loadDurablesAfter(const agent::AgentEventID& id,
                                                               const agent::AgentEventID& branch,
                                                               int64_t count) const {
  const auto harness = historySource();
  return harness ? harness->loadDurablesAfter(id, branch, count)
                 : std::vector<agent::AgentEventEntry>{};
}

AgentHistoryState Session::agentHistoryState() const {
  const auto harness = historySource();
  if (!harness) return {};
  AgentHistoryState state;
  state.entries = harness->session()->getEntries();
  state.currentLeaf = harness->session()->getLeafId();
  return state;
}

Session::InstallationModel Session::installationModel() const {
  if (model_.value()) return {model_.value(), std::nullopt};
  try {
    return {models_.fallback(), std::nullopt};
  } catch (...) {
    return {std::nullopt, agent::publicFailure(std::current_exception())};
  }
}

std::vector<agent::SessionMetadata> Session::listOnStrand(const std::optional<std::string>& cwd) {
  auto listing = bindings_.sessionLibrary()->list(agent::SessionListOptions{cwd});
  postToSelf([diagnostics = std::move(listing.diagnostics)](Session& self) {
    self.sessionListDiagnostics_.set(diagnostics);
  });
  return std::move(listing.sessions);
}

void Session::listSessions(
    const std::optional<std::string>& cwd,
    std::function<void(std::vector<agent::SessionMetadata>, std::exception_ptr)> done) {
  strand_->post([this, cwd, done = std::move(done)]() mutable {
    std::vector<agent::SessionMetadata> sessions;
    std::exception_ptr error;
    try {
      sessions = listOnStrand(cwd);
    } catch (...) {
      error = std::current_exception();
    }
    // Posted after the diagnostics, so they are stored when `done` runs.
    if (done) {
      main_.post([done = std::move(done), sessions = std::move(sessions), error]() mutable {
        done(std::move(sessions), error);
      });
    }
  });
}

void Session::resume(const agent::SessionMetadata& metadata,
                     std::function<void(std::exception_ptr)> done) {
  strand_->post([this, metadata, chosen = installationModel(),
                 reasoning = reasoningLevel_.value(), done = std::move(done)]() mutable {
    std::exception_ptr error;
    try {
      if (chosen.failure) throw *chosen.failure;
      // Opened before the old harness retires: a resume that fails leaves it installed.
      const auto manager = bindings_.sessionLibrary()->open(metadata);
      retireHarnessOnStrand();
      installOnStrand(manager, metadata, *chosen.model, reasoning);
    } catch (...) {
      error = std::current_exception();
    }
    if (done) main_.post([done = std::move(done), error] { done(error); });
  });
}

void Session::start(SessionStartOptions options, Completion onEnded) {
  isLoadingHistory_.set(!options.skipHistoryLoad);
  startedGeneration_ = 0;
  // Resolved here, where the catalogue lives; applied on the strand after the installation.
  // Failures cross to the strand as values; the error one was made from is only ever read.
  std::optional<ResolvedSelection> selection;
  std::optional<agent::AgentFailure> selectionError;
  try {
    selection = resolveSelection(options.initialSelection);
  } catch (...) {
    selectionError = agent::publicFailure(std::current_exception());
  }
  // The completion is moved on, not copied: whatever it holds must not be let go on the strand.
  strand_->post([this, options = std::move(options), selection, selectionError,
                 chosen = installationModel(), reasoning = reasoningLevel_.value(),
                 onEnded = std::move(onEnded)]() mutable {
    Installation installation;
    try {
      // Looked up among its own workspace's sessions only: opening one session does not read
      // the records of every other. A record's workspace never changes, so it is found there
      // when it is found at all; a session made without one is looked for everywhere.
      const auto sessions =
          listOnStrand(cwd_.empty() ? std::nullopt : std::optional<std::string>(cwd_));
      const auto record = std::find_if(sessions.begin(), sessions.end(),
                                       [this](const auto& listed) { return listed.id == id_; });
      if (record == sessions.end()) {
        throw agent::AgentError::internalError("Session jsonl not found on disk for id " + id_ +
                                               "; caller must create it first");
      }
      if (chosen.failure) throw *chosen.failure;
      // Retired before the opening, so that the old history and a long new one are never held
      // at once: the start replaces the harness whether it then succeeds or not.
      retireHarnessOnStrand();
      installation = installOnStrand(bindings_.sessionLibrary()->open(*record), *record,
                                     *chosen.model, reasoning);
      if (selectionError) throw *selectionError;
      applySelectionOnStrand(selection);
      postToSelf([options, generation = installation.generation,
                  onEnded = std::move(onEnded)](Session& self) {
        self.isStarted_.set(true);
        self.startedGeneration_ = generation;
        self.endHistoryLoadIfShown();
        if (options.initialText && !options.initialText->empty()) {
          self.send(*options.initialText, options.initialAttachments, options.initialSelection);
        }
        if (onEnded) onEnded();
      });
    } catch (...) {
      // The stored history's state would replace the failure's error were it shown after it.
      if (installation.historyFolded.valid()) installation.historyFolded.wait();
      // A first prompt that was to go out once the session had started comes back to whoever
      // gave it, after the failure that tells why.
      std::optional<SentPrompt> refused;
      if (options.initialText && !options.initialText->empty()) {
        refused = SentPrompt{*options.initialText, options.initialAttachments.size()};
      }
      postToSelf([failure = agent::publicFailure(std::current_exception()), refused,
                  onEnded = std::move(onEnded)](Session& self) {
        // Recorded first: whoever the end of the start tells reads why.
        self.recordActionError(failure, "start");
        self.isLoadingHistory_.set(false);
        if (refused) self.refusedPrompt_.publish(*refused);
        if (onEnded) onEnded();
      });
    }
  });
}

void Session::stop(Completion onStopped) {
  isStarted_.set(false);
  ++pendingAborts_;
  // The completion is moved on, not copied: whatever it holds must not be let go on the strand.
  strand_->post([this, onStopped = std::move(onStopped)]() mutable {
    try {
      if (installed_) {
        // Whatever waits now, or is dropped when the harness goes, was dropped by the close.
        dropCause_->store(DropCause::closed);
        installed_->abort();
        installed_->waitForIdle();
        installed_->deactivateExtensions();
      }
    } catch (...) {
      postFailure(std::current_exception(), "stop");
    }
    --pendingAborts_;
    if (onStopped) main_.post(std::move(onStopped));
  });
}

void Session::retireHarnessOnStrand() {
  stopReader();
  if (installed_) {
    // The old harness must be done writing before another one opens the same session.
    const auto old = std::exchange(installed_, nullptr);
    setHistorySource(nullptr, std::nullopt);
    dropCause_->store(DropCause::restarted);
    old->abort();
    dropCause_->store(DropCause::other);
    old->waitForIdle();
    old->deactivateExtensions();
  }
  // Nothing of the retired harness runs any more; what the next one runs, its reader tells,
  // and a reader whose history could not be read tells nothing.
  postToSelf([](Session& self) {
    self.harness_.publish(nullptr);
    self.isStreaming_.set(false);
    self.compactions_.reset();
    self.showCompacting();
    self.error_.set(std::nullopt);
    self.resourceDiagnostics_.set({});
  });
}

Session::Installation Session::installOnStrand(
    const std::shared_ptr<agent::SessionManager>& manager, const agent::SessionMetadata& metadata,
    const agent::Model& model, agent::ReasoningLevel reasoning) {
  agent::AgentHarnessOptions options;
  options.model = model;
  options.reasoningLevel = reasoning;
  options.tools = bindings_.makeTools()();
  options.session = manager;
  options.env = env_;
  options.streamFn = bindings_.streamFn();
  options.getApiKey = [auth = bindings_.authStorage()](const std::string& provider) {
    return auth->getApiKey(provider);
  };
  options.systemPromptProvider = [cwd = metadata.cwd](const agent::SystemPromptContext& context) {
    agent::SystemPromptConfig config;
    config.cwd = cwd;
    config.tools = context.activeTools;
    config.skills = context.resources.skills;
    return agent::SystemPrompt::build(config);
  };
  options.resourcesProvider = bindings_.makeResourcesProvider();
  options.extensions = {std::make_shared<agent::TaskExtension>()};
  options.eventLogFactory = eventLogs_;
  options.eventLog = eventLogs_(metadata);
  options.sessionLibrary = bindings_.sessionLibrary();
  // A branch that names another model gets it with the catalogue's facts, not bare defaults.
  options.modelResolver = [models = models_](const agent::ModelRef& reference) {
    return models.resolveReference(reference.provider, reference.modelId);
  };

  // A stored sandbox choice holds from the first command; where this machine cannot confine,
  // or cannot for this workspace, the confined environment refuses commands rather than run
  // them with less, and the session says why at once, as a new choice of Sandbox would.
  const auto mode = metadata.sandboxMode ? sandboxModeFromString(*metadata.sandboxMode)
                                         : std::nullopt;
  env_->setMode(mode.value_or(SandboxMode::fullAccess));
  std::optional<std::string> sandboxRefusal;
  if (env_->mode() == SandboxMode::sandbox) {
    sandboxRefusal = agent::PosixExecutionEnv::canConfineCommands()
                         ? env_->sandboxRefusal()
                         : std::optional<std::string>(SandboxModeEnv::kUnavailableMessage);
  }

  auto harness = agent::AgentHarness::create(std::move(options));
  installed_ = harness;
  setHistorySource(harness, metadata);
  const auto generation = ++installedGeneration_;
  postToSelf([harness, metadata, model, reasoning, generation,
              mode = env_->mode()](Session& self) {
    self.shownGeneration_ = generation;
    self.harness_.publish(harness);
    self.metadata_.set(metadata);
    self.model_.set(model);
    self.reasoningLevel_.set(reasoning);
    self.sandboxMode_.set(mode);
    self.eventStreamRevision_.publish(self.eventStreamRevision_.value() + 1);
  });
  Installation installation{generation, {}};
  try {
    // Only the branch's newest entry is read here, for its id: the reader reads and folds the
    // branch up to it, so that commands queued behind the installation need not wait for a
    // long history.
    auto stream = harness->eventStream(1);
    std::optional<agent::AgentEventID> tip;
    if (!stream.history.empty()) tip = stream.history.back().id;
    installation.historyFolded =
        startReader(std::move(stream.live), tip, harness, generation, metadata);
  } catch (...) {
    // Nothing is folded and nothing followed; the history counts as shown.
    postToSelf([generation, failure = agent::publicFailure(std::current_exception()),
                damage = harness->storeDiagnostics()](Session& self) {
      self.showHistory(generation, failure, damage);
    });
  }
  if (sandboxRefusal) {
    // After the stored history's state, which would otherwise replace the refusal's error.
    if (installation.historyFolded.valid()) installation.historyFolded.wait();
    postFailure(std::make_exception_ptr(agent::AgentFailure::invalidCommand(*sandboxRefusal)),
                "start");
  }
  return installation;
}

void Session::stopReader() {
  if (readerStop_) readerStop_->cancel();
  if (reader_.joinable()) reader_.join();
  readerStop_.reset();
  readerFence_.reset();
}

std::future<void> Session::startReader(platform::Channel<agent::AgentEventStreamItem>::Receiver live,
                                      std::optional<agent::AgentEventID> tip,
                                      std::shared_ptr<agent::AgentHarness> harness,
                                      int64_t generation, agent::SessionMetadata session) {
  readerStop_ = std::make_shared<platform::CancellationSignal>();
  auto fence = std::make_shared<ReaderFence>();
  auto historyFolded = std::make_shared<std::promise<void>>();
  auto folded = historyFolded->get_future();
  reader_ = std::jthread([weak = weak_from_this(), main = main_, stop = readerStop_, fence,
                          historyFolded, harness = std::move(harness), generation,
                          tip = std::move(tip), session = std::move(session),
                          live = std::move(live)]() mutable {
    // However the reader ends, what waits for it goes on without it.
    class FenceCloser {
     public:
      explicit FenceCloser(std::shared_ptr<ReaderFence> target) : fence_(std::move(target)) {}
      FenceCloser(const FenceCloser&) = delete;
      FenceCloser& operator=(const FenceCloser&) = delete;
      ~FenceCloser() { fence_->close(); }

     private:
      const std::shared_ptr<ReaderFence> fence_;
    };
    const FenceCloser closer(fence);
    agent::AgentRuntimeEventReducer reducer;
    // The session's name for the command whose failure the reducer last took up: a command's
    // diagnostic is worded in its frame, as the command's own report of it is.
    std::optional<std::string> failedCommand;
    const auto apply = [&](const AgentEvent& event) {
      if (const auto* failed = event.getIf<agent::CommandFailed>()) {
        failedCommand = std::string(commandAction(failed->command));
      }
      return reducer.apply(event);
    };
    HarnessActivity activity;
    // Ahead of the state that lowers isCompacting, so the outcome is known when it falls.
    // `told` says whether the outcome was rebuilt from the log or comes with a live event.
    enum class Told { rebuilt, end, otherWork };
    const auto publishCompaction = [&](std::optional<CompactionOutcome> outcome, Told told) {
      main.post([weak, generation, outcome = std::move(outcome), told] {
        const auto self = weak.lock();
        if (!self || self->shownGeneration_ != generation) return;
        if (told == Told::end) self->compactions_.readerTellsEnd();
        if (told == Told::otherWork) self->compactions_.readerTellsOtherWork();
        if (self->compactions_.acceptsReaderOutcome()) self->lastCompaction_.set(outcome);
        if (told != Told::rebuilt) self->showCompacting();
      });
    };
    const auto publish = [&](std::optional<agent::AgentFailure> failure) {
      main.post([weak, generation, state = activity.over(reducer.currentState()), failedCommand,
                 failure] {
        const auto self = weak.lock();
        if (!self || self->shownGeneration_ != generation) return;
        self->applyRuntimeState(state, failedCommand);
        if (failure) self->recordActionError(*failure, "replayCurrentEventBranch");
      });
    };
    // Posted after the history's state, whether it was folded or failed to load.
    const auto historyShown = [&](std::optional<agent::AgentFailure> failure) {
      main.post([weak, generation, failure, damage = harness->storeDiagnostics()] {
        if (const auto self = weak.lock()) self->showHistory(generation, failure, damage);
      });
      historyFolded->set_value();
    };
    // The fold decodes the whole branch on a few threads while a prompt sent at once is being
    // built and sent: on threads of lower priority, so that on a busy machine the prompt goes
    // first. The reader follows live events at the usual priority afterwards.
    std::exception_ptr foldFailure;
    std::optional<CompactionOutcome> storedCompaction;
    const auto fold = [&] {
      try {
        // Not kept: the reader lives as long as the session, and the whole branch would stay
        // in memory with it.
        const auto history = tip ? harness->loadLatestDurables(*tip, kAllEvents)
                                 : std::vector<agent::AgentEventEntry>{};
        for (const auto& entry : history) apply(entry.event);
        // A reopened session tells how a compaction ended as it did live, until a turn follows.
        storedCompaction = compactionOutcomeAfter(history, session);
      } catch (...) {
        foldFailure = std::current_exception();
      }
    };
    std::jthread folder;
    try {
      folder = std::jthread([&] {
        platform::lowerCurrentThreadPriority();
        fold();
      });
    } catch (const std::system_error&) {
      // The system has no thread to spare: folded here, at the usual priority.
      fold();
    }
    if (folder.joinable()) folder.join();
    if (foldFailure) {
      // Without its history the session is not followed either, as when subscribing fails.
      historyShown(agent::publicFailure(foldFailure));
      return;
    }
    publishCompaction(std::move(storedCompaction), Told::rebuilt);
    publish(std::nullopt);
    historyShown(std::nullopt);
    // The state rebuilt from the branch's stored history. At a move to another branch nothing
    // runs at that point of the stream. After subscribing anew, what runs now comes from the
    // harness, read after the stream was subscribed: the log holds no start of a turn or a
    // compaction.
    const auto replayBranch = [&](bool isSubscribedAnew) {
      std::optional<agent::AgentFailure> failure;
      try {
        const auto entries = harness->loadLatestDurables(std::nullopt, kAllEvents);
        reducer.reset();
        for (const auto& entry : entries) apply(entry.event);
        publishCompaction(compactionOutcomeAfter(entries, session), Told::rebuilt);
      } catch (...) {
        reducer.reset();
        failure = agent::publicFailure(std::current_exception());
      }
      if (isSubscribedAnew) activity.catchUp(harness->operation());
      publish(failure);
    };
    const auto recordStreamFailure = [&](const std::exception_ptr& error) {
      main.post([weak, generation, failure = agent::publicFailure(error)] {
        const auto self = weak.lock();
        if (!self || self->shownGeneration_ != generation) return;
        self->recordActionError(failure, "eventStream");
      });
    };
    // The next live item. Whenever none waits, the reader has told the main thread all that was
    // published before it looked: the news that came before it looked goes on, and news that
    // came while it looked waits for the next look, as its events may not have been told yet.
    const auto nextItem = [&]() -> std::optional<agent::AgentEventStreamItem> {
      while (true) {
        stop->throwIfCancelled();
        const auto told = fence->mark();
        if (auto item = live.tryReceive()) return item;
        fence->pass(told);
        const auto wake = fence->wakeOnNews();
        const platform::CancellationObserver stopping(*stop, [wake] { wake->cancel(); });
        try {
          return live.receive(*wake);
        } catch (const platform::CancellationError&) {
          // Woken for news, or stopped, which the next round tells.
        }
      }
    };
    while (true) {
      try {
        while (auto item = nextItem()) {
          const auto& event = item->event();
          // What the state does not follow is dropped before it costs a post to the main thread.
          if (!apply(event)) continue;
          activity.follow(*item);
          if (const auto* prompted = event.getIf<agent::Prompted>()) {
            publish(std::nullopt);
            main.post([weak, generation, content = prompted->content] {
              const auto self = weak.lock();
              if (!self || self->shownGeneration_ != generation) return;
              self->deliveredPrompt_.publish(content);
            });
            continue;
          }
          if (const auto refused = refusedPromptOf(event)) {
            publish(std::nullopt);
            main.post([weak, generation, refused = *refused] {
              const auto self = weak.lock();
              if (!self || self->shownGeneration_ != generation) return;
              self->refusedPrompt_.publish(refused);
            });
            continue;
          }
          if (!startsReplay(event)) {
            if (auto change = compactionChangeOf(event, session)) {
              const auto told = change->has_value() ? Told::end : Told::otherWork;
              publishCompaction(std::move(*change), told);
            }
            publish(std::nullopt);
            continue;
          }
          // Live items wait in the channel meanwhile, so the stored history never lands on
          // state that is newer than it.
          replayBranch(false);
        }
        return;
      } catch (const platform::CancellationError&) {
        return;  // Torn down: a newer reader or none follows the session now.
      } catch (const agent::EventStreamOverflow&) {
        // Fell behind: followed again from now, with the state rebuilt from the log, which
        // holds every durable event the closed stream did not bring.
        AppLogger::info("session", "the live stream fell behind; attaching again");
        // Every item the closed stream brought is told; what it missed is rebuilt below from
        // what the harness holds after the news waiting now, which can therefore go on first.
        fence->pass();
        try {
          live = harness->eventStream(0).live;
        } catch (...) {
          recordStreamFailure(std::current_exception());
          return;
        }
        replayBranch(true);
      } catch (...) {
        recordStreamFailure(std::current_exception());
        return;
      }
    }
  });
  // Only a reader that runs passes the news on: without one, commands' ends go on at once.
  readerFence_ = std::move(fence);
  return folded;
}

void Session::showHistory(int64_t generation, const std::optional<agent::AgentFailure>& failure,
                          const std::vector<agent::SessionLibraryDiagnostic>& damage) {
  if (shownGeneration_ != generation) return;
  if (failure) recordActionError(*failure, "eventStream");
  // The stores read past damage rather than hiding the session; it is told beside what listing
  // the sessions met.
  if (!damage.empty()) {
    auto diagnostics = sessionListDiagnostics_.value();
    diagnostics.insert(diagnostics.end(), damage.begin(), damage.end());
    sessionListDiagnostics_.set(std::move(diagnostics));
  }
  historyShownGeneration_ = generation;
  endHistoryLoadIfShown();
}

void Session::endHistoryLoadIfShown() {
  if (startedGeneration_ != 0 && startedGeneration_ == historyShownGeneration_) {
    isLoadingHistory_.set(false);
  }
}

void Session::applyRuntimeState(const agent::AgentRuntimeEventState& state,
                                const std::optional<std::string>& failedCommand) {
  isStreaming_.set(state.isStreaming);
  compactions_.readerShows(state.isCompacting);
  showCompacting();
  // The state's diagnostics carry the engine's own text, which the window rewords. A
  // compaction's failure reads as the `/compact` command's own report of it does, and a
  // command's as the session's report of it, so the text shown is the same whichever of the
  // two lands last.
  auto diagnostic = state.diagnostic;
  using Source = agent::AgentRuntimeDiagnosticSource;
  const auto& shown = runtimeDiagnostic_.value();
  if (diagnostic && diagnostic->source == Source::compaction) {
    diagnostic->message = actionFailureWording("compact", diagnostic->failure, metadata_.value());
  } else if (diagnostic && diagnostic->source == Source::command && shown &&
             (shown->source == Source::session || shown->source == Source::command) &&
             failureWording(shown->failure, metadata_.value()) ==
                 failureWording(diagnostic->failure, metadata_.value())) {
    // The session's own report of the same refusal, which names what the person did (a send
    // whose model change was refused reads "send failed"), stands. The two may hold different
    // failures that tell the same: the history's refusal of the change, and the log's refusal
    // of the event that tells of it.
    diagnostic->message = shown->message;
  } else if (diagnostic && diagnostic->source == Source::command && failedCommand) {
    diagnostic->message =
        actionFailureWording(*failedCommand, diagnostic->failure, metadata_.value());
  } else if (diagnostic) {
    diagnostic->message = failureWording(diagnostic->failure, metadata_.value());
  }
  error_.set(diagnostic ? std::optional(diagnostic->message) : std::nullopt);
  runtimeDiagnostic_.set(std::move(diagnostic));
  resourceDiagnostics_.set(state.resourceDiagnostics);
  if (state.model) model_.set(state.model);
  if (state.reasoningLevel) reasoningLevel_.set(*state.reasoningLevel);
}

void Session::showCompacting() { isCompacting_.set(compactions_.isCompacting()); }

}  // namespace brivel::runtime
