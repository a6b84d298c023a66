/*
 * Checks that lowering a thread's priority raises its nice value, passes to a thread it then
 * starts, and leaves the launching thread alone.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "platform/background_priority.hpp"

namespace brivel::platform {
namespace {

int niceOfThisThread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

TEST(BackgroundPriority, LowersOnlyTheCallingThreadAndTheThreadsItStarts) {
  const int before = niceOfThisThread();
  int lowered = 0;
  int started = 0;
  std::jthread([&] {
    lowerCurrentThreadPriority();
    lowered = niceOfThisThread();
    std::jthread([&] { started = niceOfThisThread(); }).join();
  }).join();
  // 19 is the weakest nice value on Linux, so a process started there has no room to go up.
  if (before < 19) {
    EXPECT_GT(lowered, before);
  }
  EXPECT_EQ(started, lowered);
  // The thread that started the lowered one keeps its own.
  EXPECT_EQ(niceOfThisThread(), before);
}

}  // namespace
}  // namespace brivel::platform
