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

TEST(SessionThreads, ReaderThatFellBehindAttachesAgainAndRebuildsItsStateFromTheLog) {
  SessionFixture fixture;
  auto gate = std::make_shared<PostGate>();
  const MainExecutor gated([gate, main = fixture.main.executor(),
                            testThread = std::this_thread::get_id()](MainExecutor::Task task) {
    if (std::this_thread::get_id() != testThread) gate->passThrough();
    main.post(std::move(task));
  });
  auto session =
      Session::create(fixture.bindings(), fixture.createStored(), gated, fixture.models());
  fixture.start(*session);
  ASSERT_TRUE(session->isStarted().value());
  ASSERT_NE(session->reasoningLevel().value(), agent::ReasoningLevel::high);
  auto harness = session->harness().value();

  gate->close();
  const auto diagnostics = [](int round) {
    return agent::AgentEvent::resourceDiagnosticsUpdated({{agent::ResourceDiagnostic{
        agent::ResourceDiagnosticSeverity::warning, "skills", "/a", std::to_string(round)}}});
  };
  harness->publishPublicEvent(diagnostics(-1));
  gate->waitForStalledPost();
  for (int round = 0; std::cmp_less_equal(round, agent::EventBroadcaster::kDefaultMaxBacklog);
       ++round) {
    harness->publishPublicEvent(diagnostics(round));
  }
  // Stored, but past the closed stream: only the log brings it to the reader.
  harness->setReasoningLevel(agent::ReasoningLevel::high);
  gate->open();
  fixture.waitFor(
      [&] { return session->reasoningLevel().value() == agent::ReasoningLevel::high; },
      "the state rebuilt from the log");
  EXPECT_FALSE(session->error().value().has_value());
}

}  // namespace
}  // namespace brivel::runtime
