#include "chat/media/media_decode_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include "support/answer_bound.hpp"

namespace brivel::chat {
namespace {

// Submitters and cancellers on several threads at once: every job not cancelled runs once, and
// the jobs of one submitter run in the order it submitted them.
TEST(MediaDecodePoolThreads, ConcurrentSubmitsAndCancelsKeepOrder) {
  constexpr int kSubmitters = 4;
  constexpr int kJobs = 200;
  std::mutex mutex;
  std::vector<std::vector<int>> ran(kSubmitters);
  std::atomic<int> finished = 0;
  {
    MediaDecodePool pool;
    std::vector<std::jthread> submitters;
    for (int submitter = 0; submitter < kSubmitters; ++submitter) {
      submitters.emplace_back([&, submitter] {
        for (int job = 0; job < kJobs; ++job) {
          const auto id = pool.submit([&, submitter, job] {
            std::scoped_lock lock(mutex);
            ran[static_cast<std::size_t>(submitter)].push_back(job);
          });
          if (job % 3 == 0) pool.cancel(id);
        }
        ++finished;
      });
    }
    submitters.clear();
    // A last job marks the end: everything before it has run or was dropped.
    std::condition_variable done;
    bool isDone = false;
    (void)pool.submit([&] {
      std::scoped_lock lock(mutex);
      isDone = true;
      done.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, test_support::kAnswerBound, [&] { return isDone; }));
  }
  EXPECT_EQ(finished, kSubmitters);
  for (std::size_t submitter = 0; submitter < kSubmitters; ++submitter) {
    SCOPED_TRACE(submitter);
    const auto& jobs = ran[submitter];
    EXPECT_TRUE(std::is_sorted(jobs.begin(), jobs.end()));
    EXPECT_EQ(std::adjacent_find(jobs.begin(), jobs.end()), jobs.end()) << "a job ran twice";
    // A cancel comes after its submit, so the job may have run already; every other job runs.
    for (int job = 0; job < kJobs; ++job) {
      if (job % 3 == 0) continue;
      EXPECT_TRUE(std::binary_search(jobs.begin(), jobs.end(), job)) << job;
    }
  }
}

// Destroying the pool with a decode running and more waiting: the running one ends, the
// waiting ones never start, and the destructor returns once the running one is done.
TEST(MediaDecodePoolThreads, DestructionJoinsTheRunningJobAndDropsTheRest) {
  std::mutex mutex;
  std::condition_variable changed;
  bool hasStarted = false;
  bool isReleased = false;
  std::atomic<int> ran = 0;
  {
    MediaDecodePool pool;
    (void)pool.submit([&] {
      std::unique_lock lock(mutex);
      hasStarted = true;
      changed.notify_all();
      changed.wait(lock, [&] { return isReleased; });
      ++ran;
    });
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, test_support::kAnswerBound, [&] { return hasStarted; }));
    }
    // The waiting jobs hold the release: it comes when the destructor drops them, so the
    // running job ends only once the rest can no longer start.
    auto release = std::shared_ptr<void>(nullptr, [&](void*) {
      std::scoped_lock lock(mutex);
      isReleased = true;
      changed.notify_all();
    });
    for (int i = 0; i < 10; ++i) (void)pool.submit([&ran, release] { ++ran; });
    release.reset();
  }
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace brivel::chat
