#pragma once

#include <optional>
#include <vector>

#include "agent/compaction/compaction_preparation.hpp"
#include "agent/config/compaction_settings.hpp"
#include "agent/session/session_entry.hpp"

namespace brivel::agent {

/// Decides what a compaction of a branch (root first) summarises and keeps: the range starts
/// where the previous compaction's kept part starts, the cut keeps about
/// `settings.keepRecentTokens` of the newest tokens, and the files read and changed are carried
/// over from the previous compaction. None when there is nothing to compact: an empty branch,
/// or one whose last entry is already a compaction. Pure.
[[nodiscard]] std::optional<CompactionPreparation> prepareCompaction(
    const std::vector<SessionEntry>& pathEntries, const CompactionSettings& settings);

}  // namespace brivel::agent
