/*
 * Puts one harness under load from four client threads, each sending prompts, settings and passive
 * messages and reading state, while one of them also aborts. The clients are joined first, then
 * the harness runs idle and the recorder catches up; only then are events and messages counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"

namespace brivel::agent {
namespace {

using harness_testing::EventRecorder;
using harness_testing::HarnessFixture;

// Commands, settings, reads and aborts from several threads at once, with a stream client
// reading: every call returns, the harness ends idle, and each turn that ran settled.
TEST(AgentHarnessThreads, ConcurrentCommandsSettingsAndAbortsLeaveTheHarnessIdle) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  HarnessFixture fixture;
  // Gives 4 * 6 * 2 = 48 replies for 24 enqueued prompts, so there is a spare for each.
  for (int reply = 0; reply < kThreads * kRounds * 2; ++reply) {
    fixture.stream.add(testing::textReplyEvents("ok"));
  }
  auto& harness = fixture.open();
  EventRecorder recorder(harness->eventStream(0));

  std::vector<std::jthread> clients;
  for (int thread = 0; thread < kThreads; ++thread) {
    clients.emplace_back([&harness, thread] {
      for (int round = 0; round < kRounds; ++round) {
        const auto text = "t" + std::to_string(thread) + "r" + std::to_string(round);
        harness->dispatch(harness_testing::promptCommand(text), CommandDelivery::enqueue);
        harness->dispatch(AgentCommand::setReasoning(round % 2 ? ReasoningLevel::low
                                                               : ReasoningLevel::high),
                          CommandDelivery::enqueue);
        // The trailing 'p' marks a passive message: "t0r2p" ends in it, while the enqueued "t0r2"
        // ends in a digit.
        harness->dispatch(harness_testing::promptCommand(text + "p"), CommandDelivery::passive);
        (void)harness->state();
        (void)harness->operation();
        // True in rounds 2 and 5, so thread 0 aborts twice.
        if (thread == 0 && round % 3 == 2) harness->abort();
      }
    });
  }
  // Destroying a jthread joins it. Without this, a client could still dispatch after waitForIdle()
  // had returned.
  clients.clear();
  harness->waitForIdle();
  recorder.catchUp(*harness);

  EXPECT_TRUE(harness->operation().idle);
  EXPECT_FALSE(harness->operation().pendingMutations.hasAny());
  const auto seen = recorder.names();
  // The two counts are compared with each other, since aborts can drop a varying number of queued
  // prompts.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "turnStarted"),
            std::count(seen.begin(), seen.end(), "turnSettled"));
  // Every deferred message was stored exactly once.
  int passive = 0;
  for (const auto& message : harness->messages()) {
    const auto* user = message.getIf<UserMessage>();
    if (user && harness_testing::firstText(user->content).back() == 'p') ++passive;
  }
  // All 24 are expected despite the aborts, which may drop queued prompts but not passive
  // messages.
  EXPECT_EQ(passive, kThreads * kRounds);
}

}  // namespace
}  // namespace brivel::agent
