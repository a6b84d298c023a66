/*
 * Exercises a one-way cancellation flag: callbacks registered on a signal run when it is
 * cancelled, or at once if that has already happened, and the identifier returned on registration
 * lets them be removed. The single-threaded tests fix the order, the identifiers and what a
 * callback may do to the signal that is calling it. The threaded tests make cancel, registration
 * and removal overlap, to show that delivery happens once and that removal is final.
 */
#include "platform/cancellation_signal.hpp"

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cancellation_error.hpp"
#include "platform/cancellation_observer.hpp"

namespace brivel::platform {
namespace {

static_assert(!std::is_base_of_v<std::runtime_error, CancellationError>,
              "handlers of ordinary errors must not catch a cancellation");

TEST(CancellationSignal, ObserversRunOnceInRegistrationOrder) {
  CancellationSignal signal;
  std::vector<int> calls;
  EXPECT_EQ(signal.onCancel([&] { calls.push_back(1); }), 1U);
  EXPECT_EQ(signal.onCancel([&] { calls.push_back(2); }), 2U);
  EXPECT_EQ(signal.onCancel([&] { calls.push_back(3); }), 3U);
  EXPECT_FALSE(signal.isCancelled());
  EXPECT_NO_THROW(signal.throwIfCancelled());

  signal.cancel();
  // Finds the delivery already done, so each observer still appears once in the list.
  signal.cancel();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(signal.isCancelled());
  EXPECT_THROW(signal.throwIfCancelled(), CancellationError);
}

TEST(CancellationSignal, RemovedObserverIsNeverCalled) {
  CancellationSignal signal;
  std::vector<int> calls;
  const auto first = signal.onCancel([&] { calls.push_back(1); });
  const auto second = signal.onCancel([&] { calls.push_back(2); });
  signal.onCancel([&] { calls.push_back(3); });
  signal.removeObserver(second);
  // Removing the same identifier twice must change nothing, and must not take the third observer
  // instead.
  signal.removeObserver(second);
  signal.removeObserver(99);  // never handed out
  signal.cancel();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  signal.removeObserver(first);  // after cancellation: nothing to remove
}

TEST(CancellationSignal, LateObserverRunsAtOnceAndIsNotStored) {
  CancellationSignal fresh;
  fresh.cancel();
  int calls = 0;
  // The callback runs inside onCancel, and the returned 0 says there is nothing to remove later.
  EXPECT_EQ(fresh.onCancel([&] { ++calls; }), 0U);
  EXPECT_EQ(calls, 1);

  // Two observers came before this time, so the 0 expected below cannot depend on how many were
  // registered.
  CancellationSignal used;
  used.onCancel([] {});
  used.onCancel([] {});
  used.cancel();
  EXPECT_EQ(used.onCancel([&] { ++calls; }), 0U);  // never an observer's identifier
  EXPECT_EQ(calls, 2);
  used.cancel();
  EXPECT_EQ(calls, 2);
}

// An observer that registers and removes a late observer while delivery is under way must not
// take a later observer, still awaiting delivery, with it.
TEST(CancellationSignal, RemovingALateIdentifierLeavesPendingObserversAlone) {
  CancellationSignal signal;
  std::vector<int> calls;
  signal.onCancel([&] {
    calls.push_back(1);
    // The inner onCancel pushes 10 at once and returns 0, and removing 0 must do nothing. If it
    // returned an identifier in use, the observer that pushes 2 could be dropped.
    signal.removeObserver(signal.onCancel([&] { calls.push_back(10); }));
  });
  signal.onCancel([&] { calls.push_back(2); });
  signal.cancel();
  EXPECT_EQ(calls, (std::vector<int>{1, 10, 2}));
}

TEST(CancellationSignal, TrueProbeCancelsForGood) {
  bool probe = false;
  int calls = 0;
  // The probe reads the local by reference, so the test changes the signal's answer by setting the
  // variable.
  CancellationSignal signal([&] { return probe; });
  signal.onCancel([&] { ++calls; });
  EXPECT_FALSE(signal.isCancelled());
  EXPECT_NO_THROW(signal.throwIfCancelled());
  EXPECT_EQ(calls, 0);

  probe = true;
  // Asking is what discovers the cancellation: the query sees the probe's answer and runs the
  // observer before it returns.
  EXPECT_TRUE(signal.isCancelled());
  EXPECT_EQ(calls, 1);
  probe = false;
  EXPECT_TRUE(signal.isCancelled());
  EXPECT_THROW(signal.throwIfCancelled(), CancellationError);
  EXPECT_EQ(calls, 1);
}

TEST(CancellationSignal, ObserversMayCallBackIntoTheSignal) {
  CancellationSignal signal;
  std::vector<int> calls;
  uint64_t third = 0;
  signal.onCancel([&] {
    calls.push_back(1);
    EXPECT_TRUE(signal.isCancelled());
    // A nested cancel must return without starting delivery again or waiting for the delivery it
    // is part of.
    signal.cancel();
    signal.onCancel([&] { calls.push_back(10); });  // runs at once, inside this observer
    signal.removeObserver(third);                   // not reached yet: never called
  });
  signal.onCancel([&] { calls.push_back(2); });
  third = signal.onCancel([&] { calls.push_back(3); });
  signal.cancel();
  EXPECT_EQ(calls, (std::vector<int>{1, 10, 2}));
}

TEST(CancellationSignal, ScopedObserverRemovesItselfOnDestruction) {
  CancellationSignal signal;
  int calls = 0;
  {
    // Gone at the end of this block, before the cancel; a total of 11 instead of 10 would show
    // that it had stayed registered.
    const auto wake = CancellationObserver(signal, [&] { ++calls; });
  }
  const auto kept = CancellationObserver(signal, [&] { calls += 10; });
  signal.cancel();
  EXPECT_EQ(calls, 10);
  {
    // Runs while it is being constructed, as the signal is already cancelled: 10 + 100 = 110.
    const auto late = CancellationObserver(signal, [&] { calls += 100; });
  }
  EXPECT_EQ(calls, 110);
}

// A scoped registration made while delivery is under way must not remove a pending observer.
TEST(CancellationSignal, LateScopedObserverLeavesPendingObserversAlone) {
  CancellationSignal signal;
  std::vector<int> calls;
  signal.onCancel([&] {
    calls.push_back(1);
    {
      const auto late = CancellationObserver(signal, [&] { calls.push_back(10); });
    }
  });
  signal.onCancel([&] { calls.push_back(2); });
  signal.cancel();
  EXPECT_EQ(calls, (std::vector<int>{1, 10, 2}));
}

TEST(CancellationSignalThreads, ConcurrentCancelsDeliverOnce) {
  constexpr int kRounds = 20;
  constexpr int kThreads = 4;
  constexpr int kObservers = 8;
  for (int round = 0; round < kRounds; ++round) {
    // Cancellation cannot be undone, so each round needs a signal of its own.
    CancellationSignal signal;
    std::atomic<int> calls{0};
    for (int index = 0; index < kObservers; ++index) signal.onCancel([&] { ++calls; });
    std::latch start(kThreads);
    {
      // The threads are joined when this vector goes out of scope, so the count below is read
      // after every cancel has returned.
      std::vector<std::jthread> threads;
      for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&] {
          start.arrive_and_wait();
          signal.cancel();
          // Whichever thread delivered, the flag is visible to all once cancel() returns.
          EXPECT_TRUE(signal.isCancelled());
        });
      }
    }
    EXPECT_EQ(calls.load(), kObservers);
  }
}

TEST(CancellationSignalThreads, RegistrationRacingCancelCallsEachObserverExactlyOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  CancellationSignal signal;
  // One counter for each registration, so that a lost call (0) and a doubled one (2) cannot
  // balance out as they could in a sum. The vector gets its full size here because the callbacks
  // keep references into it.
  std::vector<std::atomic<int>> calls(kThreads * kPerThread);
  // The extra place is for the test's own thread, whose cancel should overlap the registrations.
  std::latch start(kThreads + 1);
  {
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      threads.emplace_back([&, thread] {
        start.arrive_and_wait();
        for (int index = 0; index < kPerThread; ++index) {
          // Thread 2 at index 5 uses slot 2 * 200 + 5 = 405, so no two registrations share a
          // counter.
          auto& counter = calls[static_cast<std::size_t>(thread * kPerThread + index)];
          signal.onCancel([&counter] { ++counter; });
        }
      });
    }
    start.arrive_and_wait();
    signal.cancel();
  }
  for (const auto& counter : calls) EXPECT_EQ(counter.load(), 1);
}

// Scoped observers capture heap state freed right after the scope: a call after removal would
// be a use after free (caught by the sanitizers), and the counts must add up.
TEST(CancellationSignalThreads, RemovalRacingCancelNeverCallsAfterRemoval) {
  constexpr int kRounds = 30;
  constexpr int kThreads = 4;
  for (int round = 0; round < kRounds; ++round) {
    CancellationSignal signal;
    std::atomic<int> total{0};
    std::latch start(kThreads + 1);
    {
      std::vector<std::jthread> threads;
      for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&] {
          start.arrive_and_wait();
          for (int index = 0; index < 20; ++index) {
            auto hits = std::make_unique<int>(0);
            {
              const auto wake = CancellationObserver(signal, [&hits] { ++*hits; });
            }
            // A plain int can be read here because the destructor above has either removed the
            // callback or waited for it to finish.
            total += *hits;
            hits.reset();
          }
        });
      }
      start.arrive_and_wait();
      signal.cancel();
    }
    // Each of the 4 * 20 = 80 scopes counts at most one call. How many do depends on timing, so
    // only the ceiling is checked.
    EXPECT_LE(total.load(), kThreads * 20);
  }
}

TEST(CancellationSignalThreads, RemovalWaitsForTheRunningObserver) {
  CancellationSignal signal;
  std::atomic<bool> isRunning{false};
  std::atomic<bool> isRemoving{false};
  std::atomic<bool> hasFinished{false};
  const auto id = signal.onCancel([&] {
    isRunning = true;
    while (!isRemoving) std::this_thread::yield();
    // Stays busy a little longer, so that the removal has time to begin while this observer is
    // still running.
    for (int spin = 0; spin < 1000; ++spin) std::this_thread::yield();
    hasFinished = true;
  });
  std::jthread canceller([&] { signal.cancel(); });
  while (!isRunning) std::this_thread::yield();
  // Must be set before removeObserver: the observer waits for it and the removal waits for the
  // observer, so the reverse order would hang.
  isRemoving = true;
  signal.removeObserver(id);
  EXPECT_TRUE(hasFinished);
}

}  // namespace
}  // namespace brivel::platform
