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

TEST(ParallelForThreads, RethrowsTheFailureOnceNoCallRunsAnyMore) {
  std::atomic<int> running = 0;
  std::atomic<int> started = 0;
  const auto failing = [&] {
    parallelFor(200, 4, [&](std::size_t index) {
      ++running;
      ++started;
      const bool fails = index == 3;
      --running;
      if (fails) throw std::runtime_error("damaged");
    });
  };
  EXPECT_THROW(failing(), std::runtime_error);
  EXPECT_EQ(running.load(), 0);
  EXPECT_GE(started.load(), 4);
}

}  // namespace
}  // namespace brivel::platform
