#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/compaction/branch_summary_result.hpp"
#include "agent/compaction/collect_entries_result.hpp"
#include "agent/compaction/generate_branch_summary_options.hpp"
#include "agent/session/session_entry.hpp"

namespace brivel::agent {

class ReadOnlySession;

/// The entries of the old leaf's path below its nearest common ancestor with the target's
/// path, oldest first; none without an old leaf (the session is then not read) or when the
/// target lies on or below the old leaf. An entry the session does not hold ends the walk.
/// Never throws.
[[nodiscard]] CollectEntriesResult collectEntriesForBranchSummary(
    ReadOnlySession& session, const std::optional<std::string>& oldLeafId,
    const std::string& targetId);

/// Has the model summarise an abandoned stretch of a branch (oldest first), newest entries
/// first within the window's budget. Entries that give no message give the summary
/// "No content to summarize" without a request. An aborted or failed reply comes back in the
/// result. Throws what the key resolver, the stream function or the stream throws, and
/// AgentError::internalError when the stream ends without a final event. Blocks until done.
[[nodiscard]] BranchSummaryResult generateBranchSummary(const std::vector<SessionEntry>& entries,
                                                        const GenerateBranchSummaryOptions& options);

}  // namespace brivel::agent
