/*
 * Runs long shell commands beside many short ones and checks that each run gets back its own
 * output, exit code and way of ending. A long run counts down a latch at its first output, then
 * sleeps until it is cancelled. The main thread first joins the short threads, then waits for the
 * latch and cancels the long runs. The captures are filled on the worker threads and read only
 * after those have joined.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/cancellation_signal.hpp"
#include "platform/process/child_process.hpp"
#include "platform/process/child_process_capture.hpp"
#include "support/answer_bound.hpp"

namespace brivel::platform {
namespace {

// Short commands run on many threads while long ones start beside them. Had a long command
// inherited a short one's pipe, that short run would wait for the long one and hit its
// time-out, which only the end of the test lifts.
TEST(ChildProcessThreads, ConcurrentRunsKeepTheirOwnPipesAndResults) {
  constexpr std::size_t kShortThreads = 6;
  constexpr std::size_t kRunsPerThread = 8;
  constexpr std::size_t kLongRuns = 3;

  // The signals, captures and latch are declared outside the block that holds the threads, so they
  // outlive every jthread that refers to them.
  std::vector<std::unique_ptr<CancellationSignal>> longCancellations;
  std::vector<ChildProcessCapture> longCaptures(kLongRuns);
  for (std::size_t index = 0; index < kLongRuns; ++index) {
    longCancellations.push_back(std::make_unique<CancellationSignal>());
  }
  // The outer vector has its full size before any thread starts and each thread appends only to
  // its own inner vector, so no lock is needed.
  std::vector<std::vector<ChildProcessCapture>> shortCaptures(kShortThreads);
  std::latch longRunsStarted(static_cast<std::ptrdiff_t>(kLongRuns));
  {
    std::vector<std::jthread> longThreads;
    for (std::size_t index = 0; index < kLongRuns; ++index) {
      longThreads.emplace_back([&, index] {
        auto options = shellCommand("echo long; sleep 30");
        options.timeout = test_support::kAnswerBound;
        auto& capture = longCaptures[index];
        bool hasStarted = false;
        capture.result = ChildProcess::run(
            options,
            [&](OutputStream, std::string_view chunk) {
              capture.standardOutput += chunk;
              // Output may come in several chunks, but the latch expects one count per run;
              // counting it below zero is undefined behaviour.
              if (!std::exchange(hasStarted, true)) longRunsStarted.count_down();
            },
            *longCancellations[index]);
      });
    }
    {
      // The end of this block joins the short threads, so their runs finish before any long run is
      // cancelled.
      std::vector<std::jthread> shortThreads;
      for (std::size_t thread = 0; thread < kShortThreads; ++thread) {
        shortThreads.emplace_back([&, thread] {
          for (std::size_t run = 0; run < kRunsPerThread; ++run) {
            auto options =
                shellCommand("printf '%s' \"$TAG\"; printf '%s' \"$TAG\" >&2; exit $CODE");
            // Each run has its own tag and exit code: thread 5, run 7 prints t5-7 and exits with 5
            // * 8 + 7 = 47, the highest code and well within the 255 an exit status can hold.
            options.environmentOverrides = {
                {"TAG", "t" + std::to_string(thread) + "-" + std::to_string(run)},
                {"CODE", std::to_string(thread * kRunsPerThread + run)}};
            options.timeout = test_support::kAnswerBound;
            shortCaptures[thread].push_back(runCapturing(options));
          }
        });
      }
    }
    // A cancellation before the start would start nothing, so wait for each long run's output.
    longRunsStarted.wait();
    // This must come before the block ends, because the jthread destructors join and would
    // otherwise wait for the sleeps.
    for (const auto& cancellation : longCancellations) cancellation->cancel();
  }

  for (std::size_t thread = 0; thread < kShortThreads; ++thread) {
    ASSERT_EQ(shortCaptures[thread].size(), kRunsPerThread);
    for (std::size_t run = 0; run < kRunsPerThread; ++run) {
      SCOPED_TRACE(testing::Message() << "thread " << thread << ", run " << run);
      const auto& capture = shortCaptures[thread][run];
      const auto tag = "t" + std::to_string(thread) + "-" + std::to_string(run);
      EXPECT_EQ(capture.standardOutput, tag);
      EXPECT_EQ(capture.standardError, tag);
      EXPECT_EQ(capture.result.exitCode, static_cast<int>(thread * kRunsPerThread + run));
      EXPECT_FALSE(capture.result.timedOut);
    }
  }
  for (const auto& capture : longCaptures) {
    EXPECT_TRUE(capture.result.cancelled);
    EXPECT_FALSE(capture.result.timedOut);
    EXPECT_EQ(capture.standardOutput, "long\n");
  }
}

}  // namespace
}  // namespace brivel::platform
