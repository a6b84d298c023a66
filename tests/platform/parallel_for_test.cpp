#include "platform/parallel_for.hpp"

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace brivel::platform {
namespace {

TEST(ParallelForThreads, CallsEveryIndexOnceWhateverTheThreadCount) {
  for (const std::size_t threads : std::initializer_list<std::size_t>{0, 1, 3, 64}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> calls(100);
    parallelFor(calls.size(), threads, [&](std::size_t index) { ++calls[index]; });
    for (const auto& call : calls) EXPECT_EQ(call.load(), 1);
  }
  parallelFor(0, 4, [](std::size_t) { FAIL() << "no index to call"; });
}

// An index claimed before the failure may be checked after it and skipped, so which calls
// start besides the failing one is left open: only that no index runs twice, and that every call
// started has ended when the failure comes back, are promised.
TEST(ParallelForThreads, RethrowsTheFailureOnceNoCallRunsAnyMore) {
  std::atomic<int> running = 0;
  std::vector<std::atomic<int>> calls(200);
  const auto failing = [&] {
    parallelFor(calls.size(), 4, [&](std::size_t index) {
      ++running;
      ++calls[index];
      const bool fails = index == 3;
      --running;
      if (fails) throw std::runtime_error("damaged");
    });
  };
  EXPECT_THROW(failing(), std::runtime_error);
  EXPECT_EQ(running.load(), 0);
  EXPECT_EQ(calls[3].load(), 1);
  for (const auto& call : calls) EXPECT_LE(call.load(), 1);
}

}  // namespace
}  // namespace brivel::platform
