#pragma once

#include <cstdint>
#include <vector>

#include "agent/compaction/cut_point_result.hpp"
#include "agent/session/session_entry.hpp"

namespace brivel::agent {

// The search for the first entry a compaction keeps. Positions index `entries` (root first);
// callers pass 0 <= startIndex <= endIndex <= entries.size(). Both functions are pure.

/// Keeps roughly `keepRecentTokens` of the newest message tokens of [startIndex, endIndex),
/// moving the cut to the next entry where a kept part may begin (never a tool result), then
/// back over the non-message entries standing right before it. Reports whether the cut falls
/// inside a turn, and where that turn began.
[[nodiscard]] CutPointResult findCutPoint(const std::vector<SessionEntry>& entries,
                                          int64_t startIndex, int64_t endIndex,
                                          int64_t keepRecentTokens);

/// The nearest turn start at or below `entryIndex` and at or above `startIndex`; -1 for none.
[[nodiscard]] int64_t findTurnStartIndex(const std::vector<SessionEntry>& entries,
                                         int64_t entryIndex, int64_t startIndex);

}  // namespace brivel::agent
