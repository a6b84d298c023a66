/*
 * Runs tasks through a main executor backed by a queue that the test drains by hand, and through a
 * background worker with a thread of its own. Nothing posted to the main executor runs until the
 * test drives the queue, so the test thread plays the main thread. Each worker lives in an inner
 * block: its destructor has finished before the counts are checked, and the state its tasks refer
 * to outlives it.
 */
#include "app_runtime/support/main_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app_runtime/support/background_queue.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::runtime {
namespace {

TEST(MainExecutor, PostedTasksRunInOrderWhenDrainedNotBefore) {
  ManualMainQueue queue;
  const auto main = queue.executor();
  std::vector<int> order;
  main.post([&] {
    order.push_back(1);
    main.post([&] { order.push_back(3); });
  });
  main.post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  // Task 1 posts task 3 while the queue is being drained, behind task 2 which already waits, so
  // one drain runs all three.
  EXPECT_EQ(queue.drain(), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(BackgroundQueueThreads, RunsTasksInOrderOffTheMainThreadAndReportsBack) {
  ManualMainQueue queue;
  const auto main = queue.executor();
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> results;
  std::atomic<bool> ranElsewhere = true;
  {
    BackgroundQueue worker;
    for (int index = 0; index < 20; ++index) {
      worker.post([&results, &ranElsewhere, main, mainThread, index] {
        if (std::this_thread::get_id() == mainThread) ranElsewhere = false;
        // The vector has no lock: the worker only posts, and the push itself runs on the test
        // thread.
        main.post([&results, index] { results.push_back(index); });
      });
    }
    EXPECT_TRUE(queue.runUntil([&] { return results.size() == 20; }));
  }
  EXPECT_TRUE(ranElsewhere);
  for (int index = 0; index < 20; ++index) EXPECT_EQ(results[static_cast<size_t>(index)], index);
}

// A write posted just before its service goes still lands.
TEST(BackgroundQueueThreads, DestructionRunsTheTasksAlreadyPosted) {
  std::atomic<int> ran = 0;
  std::atomic<bool> release = false;
  {
    BackgroundQueue worker;
    worker.post([&] {
      while (!release) std::this_thread::yield();
      ++ran;
    });
    for (int index = 0; index < 5; ++index) worker.post([&] { ++ran; });
    // The release must come before the block ends, since the destructor waits for the spinning
    // first task. The count is then 1 + 5 = 6.
    std::thread releaser([&] { release = true; });
    releaser.join();
  }
  EXPECT_EQ(ran.load(), 6);
}

// The running task holds the worker until the waiting ones are destroyed: only a destruction
// that drops them, rather than running them after it, lets it finish.
TEST(BackgroundQueueThreads, DestructionDropsTheWaitingTasksWhenAskedAndJoinsTheRunningOne) {
  std::atomic<int> ran = 0;
  std::promise<void> started;
  std::promise<void> release;
  const auto released = release.get_future().share();
  {
    BackgroundQueue worker(BackgroundQueue::Posted::drop);
    worker.post([&ran, &started, released] {
      started.set_value();
      released.wait();
      ++ran;
    });
    // The deleter runs even for a null pointer, once the last copy goes. This local copy goes
    // before the worker does, so the waiting tasks hold the last ones.
    const std::shared_ptr<void> releaseOnDrop(nullptr, [&release](void*) { release.set_value(); });
    for (int index = 0; index < 5; ++index) worker.post([&ran, releaseOnDrop] { ++ran; });
    // Without this wait the first task could still be waiting at destruction and be dropped too,
    // leaving a count of 0.
    started.get_future().wait();
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace brivel::runtime
