#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "agent/harness/agent_harness.hpp"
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

}  // namespace
}  // namespace brivel::runtime
