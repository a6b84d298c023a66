#include "agent/errors/retry_after.hpp"

#include <cmath>

namespace brivel::agent {
namespace {

// About 291 million years: far beyond any real wait, and its milliseconds still fit int64
// after rounding, so callers may multiply by 1000 without another check.
constexpr double kLongestRetryAfterSeconds = 9.2e15;

}  // namespace

std::optional<double> usableRetryAfter(std::optional<double> seconds) noexcept {
  if (!seconds) return std::nullopt;
  const auto value = *seconds;
  // NaN fails every comparison, so it is refused here as well.
  if (!(value >= 0.0 && value <= kLongestRetryAfterSeconds)) return std::nullopt;
  // -0.0 passes the test above; store it as plain zero so it never prints as "-0".
  return value == 0.0 ? 0.0 : value;
}

int64_t wholeSeconds(double usableSeconds) noexcept {
  const auto bounded = usableRetryAfter(usableSeconds).value_or(0.0);
  return static_cast<int64_t>(std::trunc(bounded));
}

}  // namespace brivel::agent
