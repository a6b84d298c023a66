#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/agent_session_metadata.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/session/session_fork_options.hpp"
#include "agent/session/session_library.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/session_manager.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "platform/cancellation_signal.hpp"
#include "support/answer_bound.hpp"

namespace brivel::runtime {
namespace {

using session_testing::CannedReply;
using session_testing::messagesReply;
using session_testing::Recorder;
using session_testing::SessionFixture;

// Sends each prompt once the one before it has been answered and its turn has ended.
void sendInTurn(SessionFixture& fixture, Session& session,
                std::initializer_list<const char*> prompts) {
  for (const auto* prompt : prompts) {
    const auto requests = fixture.server.received().size();
    session.send(prompt);
    fixture.server.waitForRequests(requests + 1);
    session.harness().value()->waitForIdle();
  }
}

// The fixture's library, which can be told what to do as a session is opened.
class WatchedLibrary final : public agent::SessionLibrary {
 public:
  explicit WatchedLibrary(std::shared_ptr<agent::SessionLibrary> inner)
      : inner_(std::move(inner)) {}
  std::function<void()> beforeOpen;

  agent::ManagedSession create(const agent::SessionCreateOptions& options) override {
    return inner_->create(options);
  }
  std::shared_ptr<agent::SessionManager> open(const agent::SessionMetadata& metadata) override {
    if (beforeOpen) beforeOpen();
    return inner_->open(metadata);
  }
  agent::SessionListResult list(const agent::SessionListOptions& options) override {
    return inner_->list(options);
  }
  void updateMetadata(const agent::SessionMetadata& metadata) override {
    inner_->updateMetadata(metadata);
  }
  void deleteSession(const agent::SessionMetadata& metadata, bool hard) override {
    inner_->deleteSession(metadata, hard);
  }
  agent::ManagedSession fork(const agent::SessionMetadata& source,
                             const std::optional<std::string>& entryId,
                             const agent::SessionForkOptions& options) override {
    return inner_->fork(source, entryId, options);
  }
  agent::ManagedSession importFile(const std::filesystem::path& file) override {
    return inner_->importFile(file);
  }

 private:
  std::shared_ptr<agent::SessionLibrary> inner_;
};

// A session of `stored` whose harness opens it through `library`.
std::shared_ptr<Session> makeSessionOver(SessionFixture& fixture,
                                         const std::shared_ptr<WatchedLibrary>& library,
                                         const agent::SessionMetadata& stored) {
  const auto base = fixture.bindings();
  const agent::RuntimeBindings bindings(base.registry(), base.makeTools(), base.env(),
                                        base.authStorage(), library, base.agentDir(), base.cwd());
  return Session::create(bindings, stored, fixture.main.executor(), fixture.models());
}

TEST(Session, StartOfAnUnknownSessionRecordsTheFailure) {
  SessionFixture fixture;
  agent::SessionMetadata placeholder;
  placeholder.id = "0f0e0d0c-0000-4000-8000-000000000001";
  placeholder.cwd = fixture.workspace.string();
  auto session = fixture.makeSession(placeholder);
  Recorder loading(session->isLoadingHistory());

  fixture.start(*session);

  EXPECT_FALSE(session->isStarted().value());
  EXPECT_FALSE(session->isLoadingHistory().value());
  EXPECT_EQ(loading.values(), (std::vector<bool>{true, false}));
  const std::string expected =
      "start failed: Internal error: Session jsonl not found on disk for id " + placeholder.id +
      "; caller must create it first";
  EXPECT_EQ(session->error().value(), expected);
  ASSERT_TRUE(session->runtimeDiagnostic().value());
  EXPECT_EQ(session->runtimeDiagnostic().value()->source,
            agent::AgentRuntimeDiagnosticSource::session);
  EXPECT_EQ(session->runtimeDiagnostic().value()->message, expected);
  EXPECT_FALSE(session->harness().value());
}

// The store hands a session over with its id and workspace only; the start finds the stored
// record in that workspace without reading any other, or everywhere when it has no workspace.
TEST(Session, StartLooksTheRecordUpInItsOwnWorkspace) {
  const struct {
    const char* name;
    bool hasWorkspace;
    std::size_t diagnostics;
  } cases[] = {
      {"with its workspace", true, 0},
      {"without a workspace", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture fixture;
    const auto stored = fixture.createStored();
    // Another workspace holds a session whose record cannot be read: only a listing of every
    // workspace meets it.
    const auto other = fixture.scratch.path() / "other";
    const auto damaged =
        fixture.library->create(agent::SessionCreateOptions{other.string(), {}, {}, {}}).metadata;
    std::ofstream(std::filesystem::path(*damaged.filePath) / "manifest.json") << "{";
    agent::SessionMetadata placeholder;
    placeholder.id = stored.id;
    if (c.hasWorkspace) placeholder.cwd = stored.cwd;
    auto session = fixture.makeSession(placeholder);

    fixture.start(*session);

    ASSERT_TRUE(session->isStarted().value()) << session->error().value().value_or("");
    EXPECT_EQ(session->metadata().value().filePath, stored.filePath);
    EXPECT_EQ(session->sessionListDiagnostics().value().size(), c.diagnostics);
  }
}

// A start lets the installed harness go before it opens the session again, so two histories are
// never held at once, and is left without one when the opening fails. A resume opens first and
// keeps the installed harness when its opening fails.
TEST(Session, StartRetiresTheInstalledHarnessBeforeOpening) {
  const struct {
    const char* name;
    bool isResume;
    bool openingFails;
    bool isOldInstalledAtOpening;
    bool isOldKept;
  } cases[] = {
      {"start", false, false, false, false},
      {"failed start", false, true, false, false},
      {"resume", true, false, true, false},
      {"failed resume", true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture fixture;
    const auto stored = fixture.createStored();
    const auto library = std::make_shared<WatchedLibrary>(fixture.library);
    auto session = makeSessionOver(fixture, library, stored);
    fixture.start(*session);
    sendInTurn(fixture, *session, {"first"});
    fixture.main.drain();
    const auto old = session->harness().value();
    ASSERT_TRUE(old);

    std::optional<std::size_t> entriesAtOpening;
    library->beforeOpen = [&] {
      entriesAtOpening = session->agentHistoryState().entries.size();
      if (c.openingFails) throw std::runtime_error("disk gone");
    };
    if (c.isResume) {
      std::optional<std::exception_ptr> outcome;
      session->resume(stored, [&](std::exception_ptr error) { outcome = error; });
      fixture.waitFor([&] { return outcome.has_value(); }, "the resume");
      EXPECT_EQ(*outcome != nullptr, c.openingFails);
    } else {
      // Started again as a stopped session is: its harness stays installed until then.
      bool isStopped = false;
      session->stop([&] { isStopped = true; });
      fixture.waitFor([&] { return isStopped; }, "the stop");
      fixture.start(*session);
      EXPECT_EQ(session->isStarted().value(), !c.openingFails);
    }
    fixture.main.drain();

    ASSERT_TRUE(entriesAtOpening);
    EXPECT_EQ(*entriesAtOpening > 0, c.isOldInstalledAtOpening);
    EXPECT_EQ(session->harness().value() == old, c.isOldKept);
    EXPECT_EQ(session->harness().value() == nullptr, c.openingFails && !c.isOldKept);
  }
}

TEST(Session, FirstInstallationFallsBackToARoutableModel) {
  SessionFixture fixture;
  auto session = fixture.makeSession(fixture.createStored());

  fixture.start(*session, {.skipHistoryLoad = true});

  ASSERT_TRUE(session->isStarted().value());
  ASSERT_TRUE(session->model().value());
  const auto& model = *session->model().value();
  EXPECT_EQ(model.id, "claude-sonnet-4-5");
  EXPECT_EQ(model.provider, "anthropic");
  EXPECT_EQ(model.api, "anthropic-messages");
  EXPECT_EQ(model.baseUrl, fixture.server.baseUrl());
  EXPECT_EQ(session->eventStreamRevision().value(), 1);
  EXPECT_TRUE(session->harness().value());
  EXPECT_TRUE(std::filesystem::is_directory(
      std::filesystem::path(*session->metadata().value().filePath) / "events"));
}

TEST(Session, ListSessionsGivesOneWorkspaceOrAllAndKeepsTheDiagnostics) {
  SessionFixture fixture;
  const auto other = fixture.scratch.path() / "other";
  std::filesystem::create_directories(other);
  const auto here = fixture.createStored();
  (void)fixture.library->create(agent::SessionCreateOptions{other.string(), {}, {}, {}});
  // A session whose manifest is damaged: the listing reports it and gives it as its history
  // tells.
  const auto damaged =
      fixture.library->create(agent::SessionCreateOptions{other.string(), {}, {}, {}}).metadata;
  std::ofstream(std::filesystem::path(*damaged.filePath) / "manifest.json") << "{";
  auto session = fixture.makeSession(here);

  const auto list = [&](const std::optional<std::string>& cwd) {
    std::optional<std::vector<agent::SessionMetadata>> listed;
    session->listSessions(cwd, [&](std::vector<agent::SessionMetadata> sessions,
                                   std::exception_ptr error) {
      EXPECT_FALSE(error);
      listed = std::move(sessions);
    });
    fixture.waitFor([&] { return listed.has_value(); }, "the listing");
    return *listed;
  };
  const auto inWorkspace = list(fixture.workspace.string());
  ASSERT_EQ(inWorkspace.size(), 1u);
  EXPECT_EQ(inWorkspace.front().id, here.id);
  EXPECT_EQ(list(std::nullopt).size(), 3u);
  ASSERT_EQ(session->sessionListDiagnostics().value().size(), 1u);
  EXPECT_EQ(session->sessionListDiagnostics().value().front().operation, "read session manifest");
}

TEST(Session, ResumeInstallsAHarnessForTheRecordOrHandsBackTheFailure) {
  SessionFixture fixture;
  const auto stored = fixture.createStored();
  auto session = fixture.makeSession(stored);

  std::optional<std::exception_ptr> outcome;
  session->resume(stored, [&](std::exception_ptr error) { outcome = error; });
  fixture.waitFor([&] { return outcome.has_value(); }, "the resume");
  EXPECT_FALSE(*outcome);
  EXPECT_TRUE(session->harness().value());
  EXPECT_EQ(session->eventStreamRevision().value(), 1);
  EXPECT_EQ(session->metadata().value(), stored);
  // Resuming installs; it does not start.
  EXPECT_FALSE(session->isStarted().value());

  auto missing = stored;
  missing.id = "0f0e0d0c-0000-4000-8000-000000000002";
  *missing.filePath += "-gone";
  outcome.reset();
  session->resume(missing, [&](std::exception_ptr error) { outcome = error; });
  fixture.waitFor([&] { return outcome.has_value(); }, "the failed resume");
  ASSERT_TRUE(*outcome);
  EXPECT_THROW(std::rethrow_exception(*outcome), agent::SessionLibraryError);
  // Nothing is recorded: the caller has the failure.
  EXPECT_FALSE(session->error().value());
}

// A session's event log whose reads of more than `readableCount` entries fail.
class UnreadableHistoryLog final : public agent::AgentEventLog {
 public:
  UnreadableHistoryLog(const agent::SessionMetadata& metadata, int64_t readableCount)
      : log_(std::make_shared<agent::JSONLAgentEventLog>(
            std::filesystem::path(*metadata.filePath) / "events", logMetadataOf(metadata))),
        readableCount_(readableCount) {}

  agent::AgentEventEntry append(agent::AgentEvent event,
                                const std::optional<agent::AgentEventID>& parentId) override {
    return log_->append(std::move(event), parentId);
  }
  std::vector<agent::AgentEventEntry> loadLatestDurables(const agent::AgentEventID& branch,
                                                         int64_t count) override {
    if (count > readableCount_) throw agent::AgentError::internalError("the history is unreadable");
    return log_->loadLatestDurables(branch, count);
  }
  std::vector<agent::AgentEventEntry> loadDurablesBefore(const agent::AgentEventID& id,
                                                         int64_t count) override {
    if (count > readableCount_) throw agent::AgentError::internalError("the history is unreadable");
    return log_->loadDurablesBefore(id, count);
  }
  std::optional<agent::AgentEventID> currentLeaf() override { return log_->currentLeaf(); }
  void setCurrentLeaf(const std::optional<agent::AgentEventID>& leaf) override {
    log_->setCurrentLeaf(leaf);
  }

 private:
  static agent::AgentSessionMetadata logMetadataOf(const agent::SessionMetadata& metadata) {
    agent::AgentSessionMetadata session;
    session.id = agent::AgentSessionID(metadata.id);
    session.cwd = metadata.cwd;
    return session;
  }

  const std::shared_ptr<agent::AgentEventLog> log_;
  const int64_t readableCount_;
};

// What ran under the retired harness ran there only: when the new one's history cannot be
// read, as the installation reads its newest entry or as the reader reads the whole branch,
// nothing rebuilds the state, and nothing may show running.
TEST(Session, ResumeWhoseHistoryCannotBeReadShowsNothingRunning) {
  const struct {
    const char* name;
    agent::AgentEvent start;
  } operations[] = {
      {"turn", agent::AgentEvent::turnStarted(agent::TurnStarted{agent::TurnID("turn-1")})},
      {"compaction",
       agent::AgentEvent::compactStarted(agent::CompactStarted{agent::CompactID("compact-1"),
                                                               agent::LLMCallID("call-1"),
                                                               {},
                                                               agent::CompactReason::automatic})},
  };
  const struct {
    const char* name;
    int64_t readableCount;
  } reads[] = {{"no read", 0}, {"the newest entry only", 1}};
  for (const auto& operation : operations) {
    for (const auto& read : reads) {
      SCOPED_TRACE(std::string(operation.name) + ", " + read.name + " readable");
      SessionFixture fixture;
      const auto stored = fixture.createStored();
      int opened = 0;
      auto session = Session::create(
          fixture.bindings(), stored, fixture.main.executor(), fixture.models(),
          [&](const agent::SessionMetadata& metadata) {
            return std::make_shared<UnreadableHistoryLog>(
                metadata, ++opened > 1 ? read.readableCount : std::numeric_limits<int64_t>::max());
          });
      fixture.start(*session);
      sendInTurn(fixture, *session, {"first"});
      session->harness().value()->publishPublicEvent(operation.start);
      fixture.waitFor(
          [&] { return session->isStreaming().value() || session->isCompacting().value(); },
          "the running flag");

      std::optional<std::exception_ptr> outcome;
      session->resume(stored, [&](std::exception_ptr error) { outcome = error; });
      fixture.waitFor([&] { return outcome.has_value() && session->error().value().has_value(); },
                      "the resume and the failed read");
      fixture.main.drain();

      EXPECT_EQ(opened, 2);
      EXPECT_FALSE(session->isStreaming().value());
      EXPECT_FALSE(session->isCompacting().value());
    }
  }
}

// A stored failure shows again on reopen only while no later turn of the branch got past it.
TEST(Session, ReopenShowsAStoredFailureOnlyUntilALaterTurnSucceeded) {
  const auto refusal = session_testing::refusal();
  const struct {
    const char* name;
    std::vector<CannedReply> replies;
    bool isFailureShown;
  } cases[] = {
      {"the last turn failed", {messagesReply("Fine."), refusal}, true},
      {"a later turn succeeded", {refusal, messagesReply("Fine.")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture fixture(c.replies);
    const auto stored = fixture.createStored();
    {
      auto session = fixture.makeSession(stored);
      fixture.start(*session);
      sendInTurn(fixture, *session, {"first", "second"});
      fixture.main.drain();
    }
    fixture.main.drain();
    auto reopened = fixture.makeSession(stored);
    fixture.start(*reopened);
    EXPECT_EQ(reopened->error().value().has_value(), c.isFailureShown)
        << reopened->error().value().value_or("");
  }
}

// How a compaction ended is told again after a reopen, as it was live, until a turn follows it.
TEST(Session, ReopenHoldsTheLastCompactionsOutcomeAsItWasLive) {
  // A reply longer than the recent history a compaction keeps, so there is something to
  // summarise; without any turn there is nothing, and the compaction fails.
  const auto longReply = messagesReply("First reply. " + std::string(120'000, 'x'));
  const struct {
    const char* name;
    std::vector<CannedReply> replies;
    std::vector<const char*> before;
    std::vector<const char*> after;
    std::optional<CompactionOutcome> outcome;
  } cases[] = {
      {"completed", {longReply, messagesReply("A summary.")}, {"Hello"}, {}, CompactionOutcome{}},
      {"failed", {}, {}, {},
       CompactionOutcome{"compact failed: There is no older history to summarize yet."}},
      {"a turn followed",
       {longReply, messagesReply("A summary."), messagesReply("Fine.")},
       {"Hello"},
       {"Go on"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture fixture(c.replies);
    const auto stored = fixture.createStored();
    std::optional<CompactionOutcome> live;
    {
      auto session = fixture.makeSession(stored);
      fixture.start(*session);
      for (const auto* prompt : c.before) sendInTurn(fixture, *session, {prompt});
      auto compacted = session->compact();
      fixture.waitFor([&] { return session_testing::isReady(compacted); }, "the compaction");
      fixture.main.drain();
      for (const auto* prompt : c.after) sendInTurn(fixture, *session, {prompt});
      session->harness().value()->waitForIdle();
      // A success is known from the harness's events, which the session reads on a thread of
      // its own: the compaction's end can come after the harness is idle.
      if (c.outcome) {
        fixture.waitFor([&] { return session->lastCompaction().value().has_value(); },
                        "the compaction's outcome");
      }
      fixture.main.drain();
      live = session->lastCompaction().value();
    }
    fixture.main.drain();
    if (c.outcome && c.outcome->failure) {
      // The harness's refusal, in a person's words.
      ASSERT_TRUE(live && live->failure) << "live";
      EXPECT_EQ(*live->failure, "compact failed: There is no older history to summarize yet.");
    } else {
      EXPECT_EQ(live, c.outcome) << "live";
    }

    auto reopened = fixture.makeSession(stored);
    fixture.start(*reopened);
    fixture.main.drain();
    EXPECT_EQ(reopened->lastCompaction().value(), live) << "reopened";
    EXPECT_EQ(reopened->isCompacting().value(), false);
  }
}

// A second window opens the session while the first holds it, and only reads it. The first
// one's compaction fails and it closes; the second takes the session over at its next command
// and then shows the state the stored branch holds, as an open would: the compaction's outcome
// among it, ahead of what its own command changes.
TEST(Session, TakingTheSessionOverShowsTheStateTheOtherWindowLeft) {
  SessionFixture fixture;
  const auto stored = fixture.createStored();
  auto first = fixture.makeSession(stored);
  fixture.start(*first);
  auto second = fixture.makeSession(stored);
  fixture.start(*second);
  auto compacted = first->compact();
  fixture.waitFor([&] { return session_testing::isReady(compacted); }, "the compaction");
  const auto outcome = first->lastCompaction().value();
  ASSERT_TRUE(outcome && outcome->failure);
  bool isStopped = false;
  first->stop([&] { isStopped = true; });
  fixture.waitFor([&] { return isStopped; }, "the first window's stop");
  first.reset();
  fixture.main.drain();
  EXPECT_EQ(second->lastCompaction().value(), std::nullopt);

  auto other = fixture.models().fallback();
  other.id += "-other";
  second->setModel(other);
  fixture.waitFor([&] { return second->model().value() == other; }, "the model change");
  fixture.main.drain();
  EXPECT_EQ(second->lastCompaction().value(), outcome);
}

// Another program may write a stored line with "\ud800", which the parser refuses: the session
// still opens whole, and the damage is told among the session's diagnostics.
TEST(Session, ReopenReadsPastALoneSurrogateEscapeAndReportsIt) {
  SessionFixture fixture({messagesReply("Fine."), messagesReply("Done.")});
  const auto stored = fixture.createStored();
  {
    auto session = fixture.makeSession(stored);
    fixture.start(*session);
    sendInTurn(fixture, *session, {"first prompt", "second prompt"});
    fixture.main.drain();
  }
  fixture.main.drain();
  std::filesystem::path damaged;
  for (const auto& item : std::filesystem::recursive_directory_iterator(*stored.filePath)) {
    if (item.path().extension() != ".jsonl") continue;
    auto bytes = agent::history_testing::readBytes(item.path());
    const auto at = bytes.find("\"first prompt\"");
    if (at == std::string::npos || item.path().parent_path().filename() != "events") continue;
    bytes.replace(at, 14, "\"first\\ud800prompt\"");
    agent::history_testing::writeBytes(item.path(), bytes);
    damaged = item.path();
  }
  ASSERT_FALSE(damaged.empty());

  auto reopened = fixture.makeSession(stored);
  fixture.start(*reopened);
  EXPECT_EQ(reopened->error().value(), std::nullopt);
  ASSERT_TRUE(reopened->isStarted().value());
  const auto events = reopened->harness().value()->loadLatestDurables(std::nullopt, 100);
  const auto prompts = std::count_if(events.begin(), events.end(), [](const auto& entry) {
    return entry.event.which() == agent::AgentEvent::Case::prompted;
  });
  EXPECT_EQ(prompts, 2);
  const auto& diagnostics = reopened->sessionListDiagnostics().value();
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].severity, agent::SessionLibraryDiagnosticSeverity::warning);
  EXPECT_EQ(diagnostics[0].path, *stored.filePath);
  EXPECT_NE(diagnostics[0].reason.find(damaged.string() + ": line "), std::string::npos)
      << diagnostics[0].reason;
  EXPECT_NE(diagnostics[0].reason.find("U+FFFD"), std::string::npos);
}

// A long session's prompt goes out while its stored history is still being read: here the
// read of the oldest segment is held until the model server has the prompt.
TEST(Session, PromptGoesOutBeforeTheStoredHistoryIsFolded) {
  SessionFixture fixture;
  const auto stored = fixture.createStored();
  const auto root = std::filesystem::path(*stored.filePath) / "events";
  // Three segments; opening the harness reads back less than the two newest hold.
  constexpr int64_t kPerSegment = 300;
  agent::AgentSessionMetadata logSession;
  logSession.id = agent::AgentSessionID(stored.id);
  logSession.cwd = stored.cwd;
  {
    agent::JSONLAgentEventLog log(root, logSession, kPerSegment);
    for (int64_t event = 0; event < 2 * kPerSegment + 10; ++event) {
      (void)log.append(agent::AgentEvent::reasoningChanged(
                           agent::ReasoningChanged{agent::ReasoningLevel::high}),
                       std::nullopt);
    }
  }
  std::promise<void> release;
  const auto released = release.get_future().share();
  const auto isHeld = std::make_shared<std::atomic<bool>>(false);
  auto session = Session::create(
      fixture.bindings(), stored, fixture.main.executor(), fixture.models(),
      [&](const agent::SessionMetadata&) {
        auto log = std::make_shared<agent::JSONLAgentEventLog>(root, logSession, kPerSegment);
        log->setBeforeSegmentRead([released, isHeld](const auto& segment) {
          if (segment.sequence != 0) return;
          isHeld->store(true);
          released.wait();
        });
        return log;
      });
  // Lets go before the session goes, whatever the test met.
  struct Release {
    std::promise<void>& promise;
    bool isDone = false;
    void now() {
      if (std::exchange(isDone, true)) return;
      promise.set_value();
    }
    ~Release() { now(); }
  } letGo{release};

  session->start();
  ASSERT_NO_FATAL_FAILURE(
      fixture.waitFor([&] { return session->isStarted().value(); }, "the start"));
  session->send("hi");
  fixture.server.waitForRequests(1);
  EXPECT_TRUE(session->isLoadingHistory().value());
  EXPECT_EQ(session->reasoningLevel().value(), agent::ReasoningLevel::medium);

  letGo.now();
  fixture.waitFor([&] { return !session->isLoadingHistory().value(); }, "the stored history");
  EXPECT_TRUE(isHeld->load());
  EXPECT_EQ(session->reasoningLevel().value(), agent::ReasoningLevel::high);
  session->harness().value()->waitForIdle();
  fixture.main.drain();
}

// The store drops a removed session right after asking it to abort: the abort still reaches
// the harness, and its turn ends.
TEST(Session, AbortReachesTheHarnessAfterTheSessionIsReleased) {
  SessionFixture fixture({session_testing::stalledReply()});
  auto session = fixture.startBusySession();
  const auto harness = session->harness().value();
  session->abort();
  session.reset();
  harness->waitForIdle();
  EXPECT_TRUE(harness->operation().idle);
  fixture.main.drain();
}

// A session let go while its start still opens the stored session (a long history) drops the
// commands queued behind the start: the prompt and its model choice never reach the harness.
// The stop queued with them still stops the harness the start installs.
TEST(Session, CommandsQueuedWhenTheSessionIsReleasedAreDropped) {
  SessionFixture fixture;
  const auto stored = fixture.createStored();
  const auto library = std::make_shared<WatchedLibrary>(fixture.library);
  auto session = makeSessionOver(fixture, library, stored);
  // Set as the stop's completion is let go unrun: the commands behind the start are gone by
  // then. The bound only keeps a faulty session from hanging the test.
  std::promise<void> dropped;
  const auto isDropped = dropped.get_future().share();
  struct SetOnDestruction {
    explicit SetOnDestruction(std::promise<void>& toSet) : promise(toSet) {}
    ~SetOnDestruction() { promise.set_value(); }
    std::promise<void>& promise;
  };
  library->beforeOpen = [isDropped] { isDropped.wait_for(test_support::kAnswerBound); };
  session->start();
  session->send(
      "late", {},
      session_testing::anthropicSelection("claude-sonnet-4-5", agent::ReasoningLevel::high));
  session->stop([guard = std::make_shared<SetOnDestruction>(dropped)] {});

  session.reset();

  EXPECT_TRUE(session_testing::isReady(isDropped));
  library->beforeOpen = nullptr;
  const auto entries = fixture.library->open(stored)->getEntries();
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const auto& entry) {
    const auto kind = entry.kind();
    return kind == agent::SessionEntry::kindOf<agent::MessageEntry>() ||
           kind == agent::SessionEntry::kindOf<agent::ReasoningLevelChangeEntry>();
  }));
  EXPECT_TRUE(fixture.server.received().empty());
  fixture.main.drain();
}

TEST(Session, HistoryReadsFollowTheInstalledHarness) {
  SessionFixture fixture;
  auto session = fixture.makeSession(fixture.createStored());
  auto before = session->eventStream(50);
  EXPECT_TRUE(before.history.empty());
  platform::CancellationSignal never;
  EXPECT_FALSE(before.live.receive(never));
  EXPECT_TRUE(session->loadLatestDurables(std::nullopt, 50).empty());
  EXPECT_EQ(session->agentHistoryState(), AgentHistoryState{});

  fixture.start(*session, {.initialText = "hi"});
  fixture.waitFor([&] { return fixture.server.received().size() == 1 &&
                               !session->isStreaming().value(); },
                  "the turn");
  auto harness = session->harness().value();
  harness->waitForIdle();
  const auto latest = session->loadLatestDurables(std::nullopt, 50);
  ASSERT_FALSE(latest.empty());
  EXPECT_EQ(session->eventStream(50).history, latest);
  EXPECT_EQ(session->loadDurablesBefore(latest.back().id, 1),
            (std::vector<agent::AgentEventEntry>{latest[latest.size() - 2]}));
  const auto state = session->agentHistoryState();
  EXPECT_EQ(state.entries, harness->session()->getEntries());
  EXPECT_EQ(state.currentLeaf, harness->session()->getLeafId());
  EXPECT_TRUE(state.currentLeaf.has_value());
}

}  // namespace
}  // namespace brivel::runtime
