#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brivel::agent {

/// The furthest ahead a schedule may fire: a year. A model's "in 1e30 days" is refused
/// rather than overflowing a clock.
inline constexpr int64_t kMaxScheduleAheadMs = 366LL * 24 * 60 * 60 * 1000;

/// The run time of a scheduling tool, in milliseconds since the epoch: an internet date-time
/// with a zone designator and no fraction ("2025-06-01T09:00:00Z"), or, in any letter case
/// and with blanks around it, "in <number> <unit>" with the unit second(s), minute(s), hour(s)
/// or day(s). Nothing for any other text or a number that is not finite; a relative time
/// beyond kMaxScheduleAheadMs either way is held just past it. `nowMs` is the time relative
/// forms count from.
[[nodiscard]] std::optional<int64_t> parseRunAt(std::string_view text, int64_t nowMs);
/// The run time a scheduling tool was given, checked against `nowMs`: parsed, in the future
/// and at most kMaxScheduleAheadMs ahead. Otherwise the "Error: " text the tool answers.
[[nodiscard]] std::variant<int64_t, std::string> checkedRunAt(const std::string& text,
                                                              int64_t nowMs);
/// "2025-06-01T09:00:00Z": UTC, seconds.
[[nodiscard]] std::string formatDate(int64_t millisecondsSinceEpoch);

}  // namespace brivel::agent
