#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/agent_session_metadata.hpp"
#include "agent/harness/event_broadcaster.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/messages/mailbox_message.hpp"
#include "app_runtime/sessions/reader_hold.hpp"
#include "app_runtime/sessions/session_test_support.hpp"

namespace brivel::runtime {
namespace {

using session_testing::messagesReply;
using session_testing::SessionFixture;

// The reader, the strand, the compaction waiter and live events from another thread all at
// once, while the main thread drains; the session must end idle with its state intact.
TEST(SessionThreads, ReaderStrandAndLiveEventsTogether) {
  SessionFixture fixture({messagesReply("Ran.", {"echo one"}), messagesReply("Answered.")});
  const auto stored = fixture.createStored();
  auto session = fixture.makeSession(stored);
  fixture.start(*session);
  ASSERT_TRUE(session->isStarted().value());
  auto harness = session->harness().value();

  std::atomic<bool> isDone{false};
  std::jthread publisher([&] {
    agent::ResourceDiagnostic diagnostic{agent::ResourceDiagnosticSeverity::warning, "skills",
                                         "/a", "bad"};
    for (int round = 0; round < 200 && !isDone.load(); ++round) {
      diagnostic.message = "bad " + std::to_string(round);
      harness->publishPublicEvent(agent::AgentEvent::resourceDiagnosticsUpdated({{diagnostic}}));
    }
  });
  std::vector<std::shared_future<void>> compactions;
  for (int round = 0; round < 6; ++round) {
    session->send("prompt " + std::to_string(round));
    if (round % 2 == 0) session->abort();
    if (round % 3 == 0) compactions.push_back(session->compact());
    session->followUp("more");
    fixture.main.drain();
  }
  session->abort();
  for (const auto& compaction : compactions) {
    fixture.waitFor([&] { return session_testing::isReady(compaction); },
                    "a compaction");
  }
  isDone = true;
  publisher.join();
  harness->abort();
  harness->waitForIdle();
  // A marker behind every event: once its state arrives, the session has seen them all.
  harness->publishPublicEvent(agent::AgentEvent::resourceDiagnosticsUpdated({{}}));
  fixture.waitFor([&] { return session->resourceDiagnostics().value().empty() &&
                               !session->isStreaming().value() &&
                               !session->isCompacting().value(); },
                  "the settled state");
  EXPECT_EQ(session->eventStreamRevision().value(), 1);

  // Released while its reader may still be posting: nothing runs into the gone session.
  session->stop();
  session.reset();
  fixture.main.drain();
}

TEST(SessionThreads, ReinstallingWhileATurnRunsLeavesOneHarnessWriting) {
  SessionFixture fixture({session_testing::stalledReply(), messagesReply("Fresh.")});
  auto session = fixture.startBusySession();
  const auto first = session->harness().value();

  // A second start re-installs: the running turn is aborted and over before the new harness.
  fixture.start(*session);
  fixture.waitFor([&] { return session->eventStreamRevision().value() == 2; }, "the reinstall");
  EXPECT_NE(session->harness().value(), first);
  EXPECT_TRUE(first->operation().idle);
  EXPECT_FALSE(session->isStreaming().value());
}


// A compaction's end waits for the reader of the harness it ran on: a reader stopped (the
// harness replaced while the compaction runs) must not keep that end, or the compaction would
// show running for good.
TEST(SessionThreads, ACompactionsEndLandsOnceItsReaderHasStopped) {
  SessionFixture fixture({messagesReply("First reply. " + std::string(120'000, 'x')),
                          session_testing::stalledReply(), messagesReply("Fresh.")});
  auto session = fixture.makeSession(fixture.createStored());
  fixture.start(*session);
  const auto harness = session->harness().value();
  session->send("first");
  fixture.server.waitForRequests(1);
  fixture.waitFor([&] { return harness->operation().idle && !session->isStreaming().value(); },
                  "the first turn");
  const auto compacted = session->compact();
  fixture.server.waitForRequests(2);

  fixture.start(*session);
  fixture.waitFor([&] { return session_testing::isReady(compacted); }, "the compaction's end");
  fixture.main.drain();
  EXPECT_EQ(session->eventStreamRevision().value(), 2);
  EXPECT_FALSE(session->isCompacting().value());
}

// Holds back, while closed, the posts of every thread but the test's own: a reader posting its
// state stalls there, as behind a main thread that does not get round to it.
class PostGate {
 public:
  void passThrough() {
    std::unique_lock lock(mutex_);
    if (!isClosed_) return;
    ++stalled_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !isClosed_; });
  }
  void close() {
    std::scoped_lock lock(mutex_);
    isClosed_ = true;
  }
  void open() {
    {
      std::scoped_lock lock(mutex_);
      isClosed_ = false;
    }
    changed_.notify_all();
  }
  void waitForStalledPost() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stalled_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool isClosed_ = false;
  int stalled_ = 0;
};

// The main thread as `fixture`'s, with every other thread's posts passing `gate`.
MainExecutor gatedExecutor(SessionFixture& fixture, const std::shared_ptr<PostGate>& gate) {
  return MainExecutor([gate, main = fixture.main.executor(),
                       testThread = std::this_thread::get_id()](MainExecutor::Task task) {
    if (std::this_thread::get_id() != testThread) gate->passThrough();
    main.post(std::move(task));
  });
}

// One resource diagnostic saying `text`: live only, so it tells what reached the session live.
std::vector<agent::ResourceDiagnostic> diagnosticSaying(const std::string& text) {
  return {agent::ResourceDiagnostic{agent::ResourceDiagnosticSeverity::warning, "skills", "/a",
                                    text}};
}

// Publishes a live event saying `text` behind everything the harness published so far, and
// waits until the session shows it: by then the session has been told all that came before.
void showMarker(SessionFixture& fixture, Session& session, agent::AgentHarness& harness,
                const std::string& text) {
  harness.publishPublicEvent(agent::AgentEvent::resourceDiagnosticsUpdated({diagnosticSaying(text)}));
  fixture.waitFor([&] { return session.resourceDiagnostics().value() == diagnosticSaying(text); },
                  "the marker");
}

// Holds the session's reader at a post while more live events than a stream keeps come, so
// its stream is closed for falling behind; the gate stays closed.
void overflowWhileStalled(agent::AgentHarness& harness, PostGate& gate) {
  gate.close();
  harness.publishPublicEvent(
      agent::AgentEvent::resourceDiagnosticsUpdated({diagnosticSaying("-1")}));
  gate.waitForStalledPost();
  for (int round = 0; std::cmp_less_equal(round, agent::EventBroadcaster::kDefaultMaxBacklog);
       ++round) {
    harness.publishPublicEvent(
        agent::AgentEvent::resourceDiagnosticsUpdated({diagnosticSaying(std::to_string(round))}));
  }
}

// Makes the reader fall behind; then stores `marker`, which only the log brings to the
// reader, and lets the reader go on.
void fallBehind(agent::AgentHarness& harness, PostGate& gate, const agent::AgentEvent& marker) {
  overflowWhileStalled(harness, gate);
  harness.publishPublicEvent(marker);
  gate.open();
}

// The log a stored session's events go to.
std::shared_ptr<agent::AgentEventLog> eventLogOf(const agent::SessionMetadata& metadata) {
  agent::AgentSessionMetadata session;
  session.id = agent::AgentSessionID(metadata.id);
  session.cwd = metadata.cwd;
  return std::make_shared<agent::JSONLAgentEventLog>(
      std::filesystem::path(*metadata.filePath) / "events", session);
}

// A session's event log that, once told to, holds the harness right after storing an event of
// one kind (a change of the reasoning level, as it stores a change held back until its
// operation ends; a mailbox delivery, as a mailbox turn begins), and makes the branch's reads
// wait until that event is stored: a read then finds the operation still open, and the branch
// as it was before the event is read with the event.
class SettingHoldingLog final : public agent::AgentEventLog {
 public:
  explicit SettingHoldingLog(const agent::SessionMetadata& metadata)
      : log_(eventLogOf(metadata)) {}

  void holdAfterStoring(agent::AgentEvent::Case held) {
    std::scoped_lock lock(mutex_);
    isArmed_ = true;
    heldCase_ = held;
  }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_.has_value(); });
  }
  void release() {
    {
      std::scoped_lock lock(mutex_);
      isArmed_ = false;
    }
    changed_.notify_all();
  }

  agent::AgentEventEntry append(agent::AgentEvent event,
                                const std::optional<agent::AgentEventID>& parentId) override {
    const bool holds = isHeldCase(event);
    auto entry = log_->append(std::move(event), parentId);
    if (holds) holdWhileArmed(entry);
    return entry;
  }
  std::vector<agent::AgentEventEntry> appendAll(std::vector<agent::AgentEvent> events) override {
    const bool holds = std::any_of(events.begin(), events.end(),
                                   [&](const auto& event) { return isHeldCase(event); });
    auto entries = log_->appendAll(std::move(events));
    if (holds) holdWhileArmed(entries.back());
    return entries;
  }
  std::vector<agent::AgentEventEntry> loadLatestDurables(const agent::AgentEventID& branch,
                                                         int64_t count) override {
    auto tip = branch;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !isArmed_ || held_; });
      if (isArmed_ && held_->parentId == branch) tip = held_->id;
    }
    return log_->loadLatestDurables(tip, count);
  }
  std::vector<agent::AgentEventEntry> loadDurablesBefore(const agent::AgentEventID& id,
                                                         int64_t count) override {
    return log_->loadDurablesBefore(id, count);
  }
  std::optional<agent::AgentEventID> currentLeaf() override { return log_->currentLeaf(); }
  void setCurrentLeaf(const std::optional<agent::AgentEventID>& leaf) override {
    log_->setCurrentLeaf(leaf);
  }

 private:
  bool isHeldCase(const agent::AgentEvent& event) {
    std::scoped_lock lock(mutex_);
    return isArmed_ && event.which() == heldCase_;
  }
  void holdWhileArmed(const agent::AgentEventEntry& stored) {
    std::unique_lock lock(mutex_);
    if (!isArmed_) return;
    held_ = stored;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !isArmed_; });
  }

  const std::shared_ptr<agent::AgentEventLog> log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool isArmed_ = false;
  agent::AgentEvent::Case heldCase_ = agent::AgentEvent::Case::reasoningChanged;
  // The event stored while armed.
  std::optional<agent::AgentEventEntry> held_;
};

// A first reply long enough to leave something to summarise, a summary that comes once the
// server's stalls are released, then `afterwards`.
std::vector<session_testing::CannedReply> compactionReplies(
    std::vector<session_testing::CannedReply> afterwards) {
  std::vector<session_testing::CannedReply> replies{
      messagesReply("First reply. " + std::string(120'000, 'x')),
      session_testing::gatedReply(messagesReply("A summary."))};
  replies.insert(replies.end(), afterwards.begin(), afterwards.end());
  return replies;
}

// A session after its first turn, with the replies of `compactionReplies` and its log held by
// `log`.
struct CompactingSession {
  SessionFixture fixture;
  std::shared_ptr<PostGate> gate = std::make_shared<PostGate>();
  std::shared_ptr<SettingHoldingLog> log;
  std::shared_ptr<Session> session;
  std::shared_ptr<agent::AgentHarness> harness;

  explicit CompactingSession(std::vector<session_testing::CannedReply> afterwards = {})
      : fixture(compactionReplies(std::move(afterwards))) {
    session = Session::create(fixture.bindings(), fixture.createStored(),
                              gatedExecutor(fixture, gate), fixture.models(),
                              [this](const agent::SessionMetadata& metadata) {
                                log = std::make_shared<SettingHoldingLog>(metadata);
                                return log;
                              });
    fixture.start(*session);
    harness = session->harness().value();
    session->send("first");
    fixture.server.waitForRequests(1);
    fixture.waitFor([&] { return harness->operation().idle && !session->isStreaming().value(); },
                    "the first turn");
  }

  /// Publishes a live event after everything so far and waits until the session shows it.
  void waitForEverythingShown() { showMarker(fixture, *session, *harness, "the end"); }

  /// Lets the held log go on, waits for the compaction and for all it published, and expects
  /// nothing to show running.
  template <typename Outcome>
  void finishShowingNothingRunning(const Outcome& compacted) {
    log->release();
    fixture.waitFor([&] { return session_testing::isReady(compacted); }, "the compaction");
    waitForEverythingShown();
    EXPECT_FALSE(session->isStreaming().value());
    EXPECT_FALSE(session->isCompacting().value());
  }
};

TEST(SessionThreads, ReaderThatFellBehindAttachesAgainAndRebuildsItsStateFromTheLog) {
  SessionFixture fixture;
  auto gate = std::make_shared<PostGate>();
  auto session = Session::create(fixture.bindings(), fixture.createStored(),
                                 gatedExecutor(fixture, gate), fixture.models());
  fixture.start(*session);
  ASSERT_TRUE(session->isStarted().value());
  ASSERT_NE(session->reasoningLevel().value(), agent::ReasoningLevel::high);

  fallBehind(
      *session->harness().value(), *gate,
      agent::AgentEvent::reasoningChanged(agent::ReasoningChanged{agent::ReasoningLevel::high}));
  fixture.waitFor(
      [&] { return session->reasoningLevel().value() == agent::ReasoningLevel::high; },
      "the state rebuilt from the log");
  EXPECT_FALSE(session->error().value().has_value());
  EXPECT_FALSE(session->isStreaming().value());
  EXPECT_FALSE(session->isCompacting().value());
}

// The log holds no start of a turn or a compaction: a session that catches up while one runs
// still shows it running, as what it is, whether or not its start reached the session, and
// shows it ended once it ends.
TEST(SessionThreads, ReaderThatFellBehindKeepsARunningOperationRunning) {
  const struct {
    const char* name;
    bool isCompaction;
    bool isStartSeen;
  } cases[] = {
      {"turn", false, true},
      {"compaction", true, true},
      {"turn begun while behind", false, false},
      {"compaction begun while behind", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A first reply longer than the recent history a compaction keeps, so that there is
    // something to summarise.
    SessionFixture fixture({messagesReply("First reply. " + std::string(120'000, 'x')),
                            session_testing::stalledReply()});
    auto gate = std::make_shared<PostGate>();
    auto session = Session::create(fixture.bindings(), fixture.createStored(),
                                   gatedExecutor(fixture, gate), fixture.models());
    fixture.start(*session);
    ASSERT_TRUE(session->isStarted().value());
    auto harness = session->harness().value();
    session->send("first");
    fixture.server.waitForRequests(1);
    fixture.waitFor([&] { return harness->operation().idle && !session->isStreaming().value(); },
                    "the first turn");
    const auto& running = c.isCompaction ? session->isCompacting() : session->isStreaming();
    const auto beginOperation = [&] {
      if (c.isCompaction) {
        (void)session->compact();
      } else {
        session->send("busy");
      }
      fixture.server.waitForRequests(2);
    };
    if (c.isStartSeen) {
      beginOperation();
      fixture.waitFor([&] { return running.value(); }, "the running operation");
      overflowWhileStalled(*harness, *gate);
    } else {
      overflowWhileStalled(*harness, *gate);
      beginOperation();
    }
    harness->publishPublicEvent(
        agent::AgentEvent::reasoningChanged(agent::ReasoningChanged{agent::ReasoningLevel::high}));
    gate->open();
    fixture.waitFor(
        [&] { return session->reasoningLevel().value() == agent::ReasoningLevel::high; },
        "the state rebuilt from the log");
    EXPECT_TRUE(running.value());
    EXPECT_EQ(session->isStreaming().value(), !c.isCompaction);

    session->abort();
    fixture.waitFor(
        [&] { return !session->isStreaming().value() && !session->isCompacting().value(); },
        "the operation's end");
  }
}

// A compaction announces its end before the harness has closed the operation, which then
// stores the settings held back while it ran: a state rebuilt at the branch change took that
// still-open compaction for a turn, and nothing lowered the flag.
TEST(SessionThreads, NothingRunsOnceACompactionHasEnded) {
  for (const bool holdsASettingBack : {false, true}) {
    SCOPED_TRACE(holdsASettingBack ? "with a setting held back" : "without");
    CompactingSession compacting;
    auto& session = *compacting.session;
    if (holdsASettingBack) {
      compacting.log->holdAfterStoring(agent::AgentEvent::Case::reasoningChanged);
    }
    const auto compacted = session.compact();
    compacting.fixture.server.waitForRequests(2);
    if (holdsASettingBack) compacting.harness->setReasoningLevel(agent::ReasoningLevel::high);
    compacting.fixture.server.http().releaseStalls();
    if (holdsASettingBack) {
      // The change comes only from the stored branch while the operation is held open.
      compacting.log->waitUntilHeld();
      compacting.fixture.waitFor(
          [&] { return session.reasoningLevel().value() == agent::ReasoningLevel::high; },
          "the state rebuilt from the compacted branch");
      EXPECT_FALSE(session.isStreaming().value());
      EXPECT_FALSE(session.isCompacting().value());
    }
    compacting.finishShowingNothingRunning(compacted);
    EXPECT_EQ(session.lastCompaction().value(), CompactionOutcome{});
  }
}

// A reader that fell behind while a compaction ran, and missed its end, rebuilt its state while
// the harness was still closing the compaction: it showed that compaction running for good.
TEST(SessionThreads, ReaderThatMissedACompactionsEndShowsNothingRunning) {
  CompactingSession compacting;
  auto& session = *compacting.session;
  compacting.log->holdAfterStoring(agent::AgentEvent::Case::reasoningChanged);
  const auto compacted = session.compact();
  compacting.fixture.server.waitForRequests(2);
  compacting.harness->setReasoningLevel(agent::ReasoningLevel::high);
  overflowWhileStalled(*compacting.harness, *compacting.gate);
  // The compaction ends past the closed stream and holds on storing the held-back change.
  compacting.fixture.server.http().releaseStalls();
  compacting.log->waitUntilHeld();
  compacting.gate->open();
  compacting.fixture.waitFor(
      [&] { return session.reasoningLevel().value() == agent::ReasoningLevel::high; },
      "the state rebuilt from the log");
  EXPECT_FALSE(session.isStreaming().value());
  EXPECT_FALSE(session.isCompacting().value());
  compacting.finishShowingNothingRunning(compacted);
}

// A mailbox turn begun right after a compaction whose end a reader that fell behind missed has
// stored no turn of its own before its first reply: a catch-up then took it for the compaction,
// which had ended, and did not show it running as a turn.
TEST(SessionThreads, ReaderThatMissedACompactionsEndShowsTheMailboxTurnAfterItRunning) {
  CompactingSession compacting({messagesReply("Mail read.")});
  auto& session = *compacting.session;
  auto& harness = *compacting.harness;
  const auto compacted =
      harness.queueCompact(agent::CompactRequest::automatic(), agent::CommandDelivery::passive);
  compacting.fixture.server.waitForRequests(2);
  compacting.fixture.waitFor([&] { return session.isCompacting().value(); },
                             "the compaction's start");
  // Held back until the compaction ends, so only the log tells it to the reader.
  harness.setReasoningLevel(agent::ReasoningLevel::high);
  compacting.log->holdAfterStoring(agent::AgentEvent::Case::mailbox);
  overflowWhileStalled(harness, *compacting.gate);
  harness.mailbox(agent::MailboxMessage::fromText(agent::MailboxContent::Kind::job("build"),
                                                  "The build passed."),
                  agent::InputPriority::next);
  compacting.fixture.server.http().releaseStalls();
  compacting.log->waitUntilHeld();
  compacting.gate->open();
  compacting.fixture.waitFor(
      [&] { return session.reasoningLevel().value() == agent::ReasoningLevel::high; },
      "the state rebuilt from the log");
  EXPECT_TRUE(session.isStreaming().value());
  EXPECT_FALSE(session.isCompacting().value());

  compacting.log->release();
  compacting.fixture.waitFor([&] { return !session.isStreaming().value(); },
                             "the mailbox turn's end");
  EXPECT_TRUE(session_testing::isReady(compacted));
  compacting.waitForEverythingShown();
  EXPECT_FALSE(session.isStreaming().value());
  EXPECT_FALSE(session.isCompacting().value());
}

// A compaction that failed or was stopped leaves its end last on the branch while the next one
// runs: a reader that fell behind before the next one began took that end for the running
// compaction's, and showed the session idle, with the first one's failure, until it ended.
TEST(SessionThreads, ReaderThatFellBehindAfterAStoppedCompactionShowsTheNextOneCompacting) {
  CompactingSession compacting({session_testing::stalledReply()});
  auto& session = *compacting.session;
  auto& harness = *compacting.harness;
  const auto stopped = session.compact();
  compacting.fixture.server.waitForRequests(2);
  compacting.fixture.waitFor([&] { return session.isCompacting().value(); },
                             "the first compaction's start");
  session.abort();
  compacting.fixture.waitFor(
      [&] {
        return session_testing::isReady(stopped) && harness.operation().idle &&
               !session.isCompacting().value();
      },
      "the first compaction's stop");
  overflowWhileStalled(harness, *compacting.gate);
  const auto second = session.compact();
  compacting.fixture.server.waitForRequests(3);
  harness.publishPublicEvent(
      agent::AgentEvent::reasoningChanged(agent::ReasoningChanged{agent::ReasoningLevel::high}));
  compacting.gate->open();
  compacting.fixture.waitFor(
      [&] { return session.reasoningLevel().value() == agent::ReasoningLevel::high; },
      "the state rebuilt from the log");
  EXPECT_TRUE(session.isCompacting().value());
  EXPECT_FALSE(session.isStreaming().value());

  session.abort();
  compacting.fixture.waitFor(
      [&] { return session_testing::isReady(second) && !session.isCompacting().value(); },
      "the second compaction's stop");
}

// A started session whose reader can be held back, its event log from `logs` (the app's when
// empty): for tests that order a command's end against the reader's account of it.
struct HeldReaderSession {
  explicit HeldReaderSession(std::vector<session_testing::CannedReply> replies,
                             Session::EventLogFactory logs = {})
      : fixture(std::move(replies)),
        hold(fixture.main.executor()),
        session(Session::create(fixture.bindings(), fixture.createStored(), hold.executor(),
                                fixture.models(), std::move(logs))) {
    fixture.start(*session);
    harness = session->harness().value();
  }

  /// Shows everything the harness published before it.
  void showMarker(const std::string& text) {
    runtime::showMarker(fixture, *session, *harness, text);
  }
  /// Tells `hold` which thread is the reader: only the reader tells a live event, so the thread
  /// whose post shows one is the reader.
  void findReader() {
    const auto token = session->resourceDiagnostics().subscribe(
        [&](const auto&) { hold.takeRunningPosterAsReader(); });
    showMarker("the reader's");
    session->resourceDiagnostics().unsubscribe(token);
  }

  SessionFixture fixture;
  session_testing::ReaderHold hold;
  std::shared_ptr<Session> session;
  std::shared_ptr<agent::AgentHarness> harness;
};

// Two compactions in a row, each failing or completing, with the session's reader held back over
// either one (a whole compaction behind) or not: the end of each command comes back from the
// thread that waits for it, the compaction's start and end from the reader. A first end that
// landed ahead of the reader's account of that compaction showed the second as idle, with the
// first one's outcome, once the reader told that account; a second end ahead of its account
// showed it running again after it had ended. Whatever the order, the state shows the second
// running from its command on, and once it has ended, idle with its own outcome.
TEST(SessionThreads, TwoCompactionsInARowShowWhatRunsWhereverTheReaderIs) {
  struct Ordering {
    bool firstCompletes;
    bool isReaderHeldOverFirst;
    bool secondCompletes;
    bool isReaderHeldOverSecond;
    // The second one a command of the session, or begun by the harness for another client.
    bool isSecondACommand = true;
  };
  std::vector<Ordering> cases;
  for (const bool firstCompletes : {false, true}) {
    for (const bool isReaderHeldOverFirst : {false, true}) {
      for (const bool secondCompletes : {false, true}) {
        for (const bool isReaderHeldOverSecond : {false, true}) {
          cases.push_back(
              {firstCompletes, isReaderHeldOverFirst, secondCompletes, isReaderHeldOverSecond});
        }
      }
    }
  }
  // The session learns of the harness's own compaction only from the reader: it is shown
  // running once the reader has told its start.
  for (const bool isReaderHeldOverFirst : {false, true}) {
    cases.push_back({false, isReaderHeldOverFirst, true, false, false});
  }
  const auto describe = [](bool completes, bool isHeld) {
    return std::string(completes ? "completes" : "fails") +
           (isHeld ? " with the reader held back from before its start" : " as the reader tells");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("the first " + describe(c.firstCompletes, c.isReaderHeldOverFirst) + ", the " +
                 (c.isSecondACommand ? "second" : "harness's own") + " " +
                 describe(c.secondCompletes, c.isReaderHeldOverSecond));
    // A first reply long enough to leave something to summarise; after a completed compaction a
    // second turn as long leaves the second one something too. The second summary waits at the
    // server until its stalls are released, or the compaction is stopped.
    std::vector<session_testing::CannedReply> replies{
        messagesReply("First reply. " + std::string(120'000, 'x')),
        c.firstCompletes ? messagesReply("A first summary.") : session_testing::refusal()};
    if (c.firstCompletes) {
      replies.push_back(messagesReply("Second reply. " + std::string(120'000, 'y')));
    }
    replies.push_back(c.secondCompletes ? session_testing::gatedReply(messagesReply("A summary."))
                                        : session_testing::stalledReply());
    HeldReaderSession held(std::move(replies));
    auto& fixture = held.fixture;
    auto& hold = held.hold;
    const auto& session = held.session;
    const auto& harness = held.harness;
    std::size_t requests = 0;
    // Waits until the harness has run what the last command asked of the server.
    const auto ranAtTheHarness = [&] {
      fixture.server.waitForRequests(++requests);
      harness->waitForIdle();
    };
    session->send("first");
    ranAtTheHarness();
    held.findReader();

    if (c.isReaderHeldOverFirst) hold.hold();
    const auto first = session->compact();
    ranAtTheHarness();
    if (!c.isReaderHeldOverFirst) {
      fixture.waitFor([&] { return session_testing::isReady(first); }, "the first one's end");
    }
    if (c.firstCompletes) {
      session->send("more");
      ranAtTheHarness();
    }
    // What the state shows from the second command on, or from the harness's own compaction
    // shown running.
    std::optional<session_testing::Recorder<bool>> compacting;
    std::optional<session_testing::Recorder<std::optional<CompactionOutcome>>> outcomes;
    const auto record = [&] {
      compacting.emplace(session->isCompacting());
      outcomes.emplace(session->lastCompaction());
    };
    if (c.isSecondACommand) record();
    // Held from before the second's start, the reader lags that whole compaction behind.
    if (c.isReaderHeldOverSecond) hold.hold();
    std::function<bool()> hasSecondEnded;
    if (c.isSecondACommand) {
      hasSecondEnded = [second = session->compact()] { return session_testing::isReady(second); };
    } else {
      hasSecondEnded =
          [second = std::make_shared<std::future<agent::CompactionResult>>(harness->queueCompact(
               agent::CompactRequest::automatic(), agent::CommandDelivery::passive))] {
            return session_testing::isReady(*second);
          };
    }
    fixture.server.waitForRequests(++requests);
    if (!c.isReaderHeldOverSecond) {
      if (c.isReaderHeldOverFirst) {
        hold.waitUntilStopped();
        hold.letGo();
      }
      held.showMarker("the second's start");
      fixture.waitFor([&] { return session_testing::isReady(first); }, "the first one's end");
      fixture.main.drain();
    }
    EXPECT_TRUE(session->isCompacting().value());
    EXPECT_EQ(session->lastCompaction().value(), std::nullopt);
    if (!c.isSecondACommand) record();

    if (c.secondCompletes) {
      fixture.server.http().releaseStalls();
    } else {
      session->abort();
    }
    harness->waitForIdle();
    if (c.isReaderHeldOverSecond) {
      hold.waitUntilStopped();
      hold.letGo();
    }
    fixture.waitFor(hasSecondEnded, "the second one's end");
    held.showMarker("the end");
    EXPECT_FALSE(session->isCompacting().value());
    const auto& outcome = session->lastCompaction().value();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->failure.has_value(), !c.secondCompletes);
    // From then on the flag fell once, at the second one's end, and no outcome but the second
    // one's was shown.
    const auto& flags = compacting->values();
    EXPECT_EQ(std::count(flags.begin(), flags.end(), false), 1) << ::testing::PrintToString(flags);
    EXPECT_FALSE(flags.empty() || flags.back());
    const auto& shown = outcomes->values();
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [&](const auto& value) {
      return !value || value == outcome;
    })) << ::testing::PrintToString(shown.size());
  }
}

// A session's event log that refuses to store a compaction's failure, as a disk that fills
// just then would; everything else it stores.
class CompactFailureRefusingLog final : public agent::AgentEventLog {
 public:
  explicit CompactFailureRefusingLog(const agent::SessionMetadata& metadata)
      : log_(eventLogOf(metadata)) {}

  agent::AgentEventEntry append(agent::AgentEvent event,
                                const std::optional<agent::AgentEventID>& parentId) override {
    refuseCompactFailure(event);
    return log_->append(std::move(event), parentId);
  }
  std::vector<agent::AgentEventEntry> appendAll(std::vector<agent::AgentEvent> events) override {
    for (const auto& event : events) refuseCompactFailure(event);
    return log_->appendAll(std::move(events));
  }
  std::vector<agent::AgentEventEntry> loadLatestDurables(const agent::AgentEventID& branch,
                                                         int64_t count) override {
    return log_->loadLatestDurables(branch, count);
  }
  std::vector<agent::AgentEventEntry> loadDurablesBefore(const agent::AgentEventID& id,
                                                         int64_t count) override {
    return log_->loadDurablesBefore(id, count);
  }
  std::optional<agent::AgentEventID> currentLeaf() override { return log_->currentLeaf(); }
  void setCurrentLeaf(const std::optional<agent::AgentEventID>& leaf) override {
    log_->setCurrentLeaf(leaf);
  }

 private:
  static void refuseCompactFailure(const agent::AgentEvent& event) {
    if (event.getIf<agent::CompactFailed>() != nullptr) {
      throw std::filesystem::filesystem_error("append",
                                              std::make_error_code(std::errc::no_space_on_device));
    }
  }

  const std::shared_ptr<agent::AgentEventLog> log_;
};

// A `/compact` that fails (its summary refused by the server, nothing to summarise, which the
// harness refuses before the compaction starts, or its summary refused and the failure's event
// refused by the log) with a prompt behind it, its command's end landing after the whole turn
// behind it (the reader held back over both), during that turn (the reader held back until the
// turn has started, its reply held at the server), or before the prompt is sent. The command's
// end came back from the thread that waits for it after the reader had told the compaction's
// failure: landing under the turn behind it, it wrote "compact failed" into the session's error
// and the composer's line again, under a reply that completed. Whatever the order, the state
// tells what happened in the harness's order: the failure while nothing follows it, gone once
// the turn behind it has begun (never shown, when only the command's end could tell it and
// that end comes after the turn), and no compaction shown running once the turn has begun.
TEST(SessionThreads, ARefusedCompactionsEndNeverLandsUnderTheTurnBehindIt) {
  enum class Shape { summaryRefused, nothingToSummarise, failureNotStored };
  enum class End { afterTheTurn, duringTheTurn, beforeThePrompt };
  struct Ordering {
    Shape shape;
    End end;
  };
  std::vector<Ordering> cases;
  for (const auto shape :
       {Shape::summaryRefused, Shape::nothingToSummarise, Shape::failureNotStored}) {
    for (const auto end : {End::afterTheTurn, End::duringTheTurn, End::beforeThePrompt}) {
      cases.push_back({shape, end});
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shape == Shape::summaryRefused       ? "the summary refused"
                             : c.shape == Shape::nothingToSummarise ? "nothing to summarise"
                                                                    : "its failure not stored") +
                 ", the command's end " +
                 (c.end == End::afterTheTurn    ? "after the turn behind it"
                  : c.end == End::duringTheTurn ? "during the turn behind it"
                                                : "before the prompt is sent"));
    const bool hasFirstTurn = c.shape != Shape::nothingToSummarise;
    // With nothing before it, there is nothing to summarise.
    std::vector<session_testing::CannedReply> replies;
    if (hasFirstTurn) {
      replies = {messagesReply("First reply. " + std::string(120'000, 'x')),
                 session_testing::refusal()};
    }
    replies.push_back(c.end == End::duringTheTurn
                          ? session_testing::gatedReply(messagesReply("Answered."))
                          : messagesReply("Answered."));
    Session::EventLogFactory logs;
    if (c.shape == Shape::failureNotStored) {
      logs = [](const agent::SessionMetadata& metadata) {
        return std::make_shared<CompactFailureRefusingLog>(metadata);
      };
    }
    HeldReaderSession held(std::move(replies), std::move(logs));
    auto& fixture = held.fixture;
    auto& hold = held.hold;
    const auto& session = held.session;
    const auto& harness = held.harness;
    std::size_t requests = 0;
    if (hasFirstTurn) {
      session->send("first");
      fixture.server.waitForRequests(++requests);
      harness->waitForIdle();
    }
    held.findReader();
    fixture.main.drain();

    // Everything the state shows from the command on, in order.
    std::vector<std::string> shown;
    const auto compactingToken = session->isCompacting().subscribe(
        [&](bool value) { shown.push_back(value ? "compacting" : "not compacting"); });
    const auto outcomeToken =
        session->lastCompaction().subscribe([&](const std::optional<CompactionOutcome>& value) {
          shown.push_back(!value ? "no outcome" : value->failure ? "failed" : "completed");
        });
    const auto errorToken = session->error().subscribe([&](const auto& value) {
      if (value && value->starts_with("compact failed")) shown.push_back("compact failed");
    });
    const auto streamingToken = session->isStreaming().subscribe([&](bool value) {
      if (value) shown.push_back("streaming");
    });

    if (c.end != End::beforeThePrompt) hold.hold();
    const auto compacted = session->compact();
    if (c.end == End::beforeThePrompt) {
      fixture.waitFor([&] { return session_testing::isReady(compacted); }, "the command's end");
      fixture.main.drain();
    }
    session->send("next");
    if (hasFirstTurn) fixture.server.waitForRequests(++requests);
    fixture.server.waitForRequests(++requests);
    if (c.end == End::afterTheTurn) harness->waitForIdle();
    if (c.end != End::beforeThePrompt) {
      hold.waitUntilStopped();
      hold.letGo();
      // The reader tells all it holds; only then is the command's end passed on.
      fixture.waitFor([&] { return session_testing::isReady(compacted); }, "the command's end");
    }
    if (c.end == End::duringTheTurn) {
      EXPECT_TRUE(session->isStreaming().value());
      fixture.server.http().releaseStalls();
    }
    harness->waitForIdle();
    held.showMarker("the end");

    EXPECT_FALSE(session->isCompacting().value());
    EXPECT_FALSE(session->isStreaming().value());
    EXPECT_EQ(session->lastCompaction().value(), std::nullopt);
    EXPECT_EQ(session->error().value(), std::nullopt);
    const auto streaming = std::find(shown.begin(), shown.end(), "streaming");
    ASSERT_NE(streaming, shown.end()) << ::testing::PrintToString(shown);
    // The failure was told before the turn began, and no compaction shown running after it;
    // only the command's end knew of a failure the log refused, which the turn then followed.
    const bool isFailureTold = c.shape != Shape::failureNotStored || c.end == End::beforeThePrompt;
    const auto failed = std::find(shown.begin(), streaming, "failed");
    EXPECT_EQ(failed != streaming, isFailureTold) << ::testing::PrintToString(shown);
    EXPECT_NE(std::find(shown.begin(), streaming, "not compacting"), streaming)
        << ::testing::PrintToString(shown);
    for (const auto* stale : {"failed", "compact failed", "compacting"}) {
      EXPECT_EQ(std::find(streaming, shown.end(), stale), shown.end())
          << stale << " after the turn began: " << ::testing::PrintToString(shown);
    }
    session->isCompacting().unsubscribe(compactingToken);
    session->lastCompaction().unsubscribe(outcomeToken);
    session->error().unsubscribe(errorToken);
    session->isStreaming().unsubscribe(streamingToken);
  }
}
}  // namespace
}  // namespace brivel::runtime
