#include "platform/reusable_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>
#include "support/answer_bound.hpp"

namespace brivel::platform {
namespace {

constexpr auto kBound = test_support::kAnswerBound;

// Runs `count` jobs at once, so that as many threads exist, and lets them all return.
void occupyThreads(ReusableThreads& threads, int count) {
  std::promise<void> release;
  const auto released = release.get_future().share();
  std::vector<std::future<void>> started;
  std::vector<std::shared_ptr<std::promise<void>>> returned;
  for (int job = 0; job < count; ++job) {
    auto running = std::make_shared<std::promise<void>>();
    auto done = std::make_shared<std::promise<void>>();
    started.push_back(running->get_future());
    returned.push_back(done);
    threads.run([running, done, released] {
      running->set_value();
      (void)released.wait_for(kBound);
      done->set_value();
    });
  }
  for (auto& future : started) ASSERT_EQ(future.wait_for(kBound), std::future_status::ready);
  release.set_value();
  for (auto& done : returned) {
    ASSERT_EQ(done->get_future().wait_for(kBound), std::future_status::ready);
  }
}

// A job handed to one thread while others wait, or while one is still finishing its last job,
// must still run, whichever thread takes it and however many are kept waiting.
TEST(ReusableThreadsThreads, JobsInTurnAllRunWhileSeveralThreadsWait) {
  const struct {
    const char* name;
    std::size_t maxIdle;
    int threadsBefore;
  } cases[] = {{"three waiting", 3, 3}, {"one kept of three", 1, 3}, {"none kept", 0, 2}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ReusableThreads threads(row.maxIdle);
    occupyThreads(threads, row.threadsBefore);
    for (int job = 0; job < 20; ++job) {
      SCOPED_TRACE(job);
      auto ran = std::make_shared<std::promise<void>>();
      auto future = ran->get_future();
      threads.run([ran] { ran->set_value(); });
      ASSERT_EQ(future.wait_for(kBound), std::future_status::ready);
    }
  }
}

TEST(ReusableThreadsThreads, DestroyingRunsAJobHandedToAWaitingThread) {
  bool hasRun = false;
  std::optional<ReusableThreads> threads(std::in_place, 2);
  occupyThreads(*threads, 2);
  threads->run([&hasRun] { hasRun = true; });
  threads.reset();
  EXPECT_TRUE(hasRun);
}

}  // namespace
}  // namespace brivel::platform
