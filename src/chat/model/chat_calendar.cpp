/*
 * Turns a millisecond timestamp into a day number: floors it to seconds, adds the zone's offset at
 * that second, and floors again to days.
 */
#include "chat/model/chat_calendar.hpp"

#include <ctime>

namespace brivel::chat {
namespace {

constexpr int64_t kSecondsPerDay = 86'400;

// Rounds down for a positive divisor, where plain division rounds toward zero: in UTC, -1 ms gives
// second -1 and day -1, not day 0.
int64_t floorDivide(int64_t value, int64_t divisor) {
  const auto quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

ChatCalendar ChatCalendar::local() {
  return ChatCalendar([](int64_t epochSeconds) {
    const auto time = static_cast<std::time_t>(epochSeconds);
    std::tm parts{};
    // A time that cannot be converted counts as UTC.
    if (localtime_r(&time, &parts) == nullptr) return std::chrono::seconds(0);
    return std::chrono::seconds(parts.tm_gmtoff);
  });
}

ChatCalendar ChatCalendar::fixedOffset(std::chrono::seconds offsetFromUtc) {
  return ChatCalendar([offsetFromUtc](int64_t) { return offsetFromUtc; });
}

int64_t ChatCalendar::dayNumber(int64_t timestampMs) const {
  const auto seconds = floorDivide(timestampMs, 1000);
  return floorDivide(seconds + offsetAt_(seconds).count(), kSecondsPerDay);
}

}  // namespace brivel::chat
