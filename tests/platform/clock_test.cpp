#include "platform/clock.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace brivel::platform {
namespace {

// Guards the unit and the epoch: a reading in seconds or from a monotonic clock falls outside.
TEST(Clock, ReadsTheWallClockInMilliseconds) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  const auto before =
      std::chrono::duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto reading = currentTimeMs();
  const auto after =
      std::chrono::duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, reading);
  EXPECT_LE(reading, after);
}

}  // namespace
}  // namespace brivel::platform
