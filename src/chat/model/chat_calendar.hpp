#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace brivel::chat {

/// Decides on which calendar day a moment falls, in the calendar's own time zone. A value;
/// the local calendar reads the system's zone rules on each call and may be used on any
/// thread.
class ChatCalendar {
 public:
  /// The system's local time zone, daylight saving included.
  [[nodiscard]] static ChatCalendar local();
  /// A zone at a fixed offset east of UTC.
  [[nodiscard]] static ChatCalendar fixedOffset(std::chrono::seconds offsetFromUtc);

  /// The day's number counted from 1970-01-01 in this zone; equal numbers are the same day.
  [[nodiscard]] int64_t dayNumber(int64_t timestampMs) const;

 private:
  using OffsetAt = std::function<std::chrono::seconds(int64_t epochSeconds)>;
  explicit ChatCalendar(OffsetAt offsetAt) : offsetAt_(std::move(offsetAt)) {}

  OffsetAt offsetAt_;
};

}  // namespace brivel::chat
