#include "app/core/relative_time.hpp"

#include <array>
#include <cmath>
#include <string_view>

namespace brivel::app {

std::string formatRelativeTime(int64_t dateMs, int64_t nowMs) {
  struct Unit {
    double bound;
    double seconds;
    std::string_view suffix;
  };
  static constexpr std::array<Unit, 4> kUnits = {{{3600, 60, "m ago"},
                                                  {86400, 3600, "h ago"},
                                                  {604800, 86400, "d ago"},
                                                  {INFINITY, 604800, "w ago"}}};
  // In floating point: the difference of two extreme dates does not fit an int64.
  const double elapsed = (static_cast<double>(nowMs) - static_cast<double>(dateMs)) / 1000.0;
  if (!std::isfinite(elapsed) || elapsed < 60) return "just now";
  for (const auto& unit : kUnits) {
    if (elapsed >= unit.bound) continue;
    const double count = std::trunc(elapsed / unit.seconds);
    // Any count of weeks from int64 milliseconds fits; the check keeps the cast defined.
    if (count >= 9.2e18) return "just now";
    return std::to_string(static_cast<int64_t>(count)) + std::string(unit.suffix);
  }
  return "just now";
}

}  // namespace brivel::app
