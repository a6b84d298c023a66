#pragma once

#include <cstdint>
#include <string>

namespace brivel::app {

/// The short age of `dateMs` seen at `nowMs` (both milliseconds since the epoch): "just now"
/// under a minute and for any date in the future, else a truncated count with "m ago",
/// "h ago", "d ago" or "w ago"; weeks are the largest unit.
[[nodiscard]] std::string formatRelativeTime(int64_t dateMs, int64_t nowMs);

}  // namespace brivel::app
