#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/event_broadcaster.hpp"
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

// Holds the session's reader at a post while more live events than a stream keeps come, so
// its stream is closed for falling behind; then stores `marker`, which only the log brings to
// the reader, and lets the reader go on.
void fallBehind(agent::AgentHarness& harness, PostGate& gate, const agent::AgentEvent& marker) {
  gate.close();
  const auto diagnostics = [](int round) {
    return agent::AgentEvent::resourceDiagnosticsUpdated({{agent::ResourceDiagnostic{
        agent::ResourceDiagnosticSeverity::warning, "skills", "/a", std::to_string(round)}}});
  };
  harness.publishPublicEvent(diagnostics(-1));
  gate.waitForStalledPost();
  for (int round = 0; std::cmp_less_equal(round, agent::EventBroadcaster::kDefaultMaxBacklog);
       ++round) {
    harness.publishPublicEvent(diagnostics(round));
  }
  harness.publishPublicEvent(marker);
  gate.open();
}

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
// still shows it running, and shows it ended once it ends.
TEST(SessionThreads, ReaderThatFellBehindKeepsARunningOperationRunning) {
  const struct {
    const char* name;
    bool isCompaction;
  } cases[] = {{"turn", false}, {"compaction", true}};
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
    if (c.isCompaction) {
      (void)session->compact();
    } else {
      session->send("busy");
    }
    fixture.server.waitForRequests(2);
    fixture.waitFor([&] { return running.value(); }, "the running operation");

    fallBehind(
        *harness, *gate,
        agent::AgentEvent::reasoningChanged(agent::ReasoningChanged{agent::ReasoningLevel::high}));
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

}  // namespace
}  // namespace brivel::runtime
