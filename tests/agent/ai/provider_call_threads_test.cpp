#include "agent/ai/provider_call_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/cancellation_observer.hpp"
#include "platform/cancellation_signal.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

constexpr auto kBound = test_support::kAnswerBound;

std::shared_ptr<platform::CancellationSignal> newSignal() {
  return std::make_shared<platform::CancellationSignal>();
}

// Blocks the calling body until its signal fires (bounded), and says whether it did.
bool waitForCancel(platform::CancellationSignal& signal) {
  std::promise<void> fired;
  auto future = fired.get_future();
  const platform::CancellationObserver observer(signal, [&fired] { fired.set_value(); });
  return future.wait_for(kBound) == std::future_status::ready;
}

TEST(ProviderCallThreadsThreads, CallsThatOverlapRunOnThreadsOfTheirOwn) {
  std::promise<std::thread::id> firstRunning;
  std::promise<void> releaseFirst;
  auto released = releaseFirst.get_future().share();
  std::promise<std::thread::id> secondRan;
  // Last, so its threads are joined before what the bodies use goes.
  ProviderCallThreads threads;
  threads.start(newSignal(), [&](platform::CancellationSignal&) {
    firstRunning.set_value(std::this_thread::get_id());
    (void)released.wait_for(kBound);
  });
  auto first = firstRunning.get_future();
  ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
  // The first call is still running, so the second cannot wait for its thread.
  threads.start(newSignal(), [&](platform::CancellationSignal&) {
    secondRan.set_value(std::this_thread::get_id());
  });
  auto second = secondRan.get_future();
  ASSERT_EQ(second.wait_for(kBound), std::future_status::ready);
  EXPECT_NE(first.get(), second.get());
  releaseFirst.set_value();
}

TEST(ProviderCallThreadsThreads, ManyCallsInTurnAllRunAndTheirSignalsStillReachThem) {
  ProviderCallThreads threads;
  for (int call = 0; call < 20; ++call) {
    SCOPED_TRACE(call);
    const auto callSignal = newSignal();
    // Shared with the body, which may still be leaving set_value when the future is ready.
    auto ran = std::make_shared<std::promise<bool>>();
    auto future = ran->get_future();
    threads.start(callSignal, [ran](platform::CancellationSignal& signal) {
      ran->set_value(waitForCancel(signal));
    });
    callSignal->cancel();
    ASSERT_EQ(future.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(future.get());
  }
}

TEST(ProviderCallThreadsThreads, DestroyingCancelsARunningCallAndWaitsForIt) {
  std::promise<void> running;
  bool sawCancel = false;
  std::optional<ProviderCallThreads> threads(std::in_place);
  threads->start(newSignal(), [&](platform::CancellationSignal& signal) {
    running.set_value();
    sawCancel = waitForCancel(signal);
  });
  ASSERT_EQ(running.get_future().wait_for(kBound), std::future_status::ready);
  threads.reset();
  EXPECT_TRUE(sawCancel);
}

}  // namespace
}  // namespace brivel::agent
