#pragma once

#include <cstdint>

namespace brivel::agent {

/// Where a compaction cuts a branch: positions are indices into the branch, root first.
/// A plain value.
struct CutPointResult {
  /// The first entry kept verbatim.
  int64_t firstKeptEntryIndex = 0;
  /// At a split turn, the entry that began the cut turn; otherwise -1.
  int64_t turnStartIndex = -1;
  /// The cut falls inside a turn, whose beginning is then summarised on its own.
  bool isSplitTurn = false;

  bool operator==(const CutPointResult&) const = default;
};

}  // namespace brivel::agent
