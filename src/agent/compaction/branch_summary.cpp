#include "agent/compaction/branch_summary.hpp"

#include "agent/errors/agent_error.hpp"
#include "agent/session/read_only_session.hpp"

namespace brivel::agent {

// FIXME: the walk to the common ancestor and the summary request are not built yet.
CollectEntriesResult collectEntriesForBranchSummary(ReadOnlySession&,
                                                    const std::optional<std::string>&,
                                                    const std::string&) {
  return {};
}

BranchSummaryResult generateBranchSummary(const std::vector<SessionEntry>&,
                                          const GenerateBranchSummaryOptions&) {
  throw AgentError::internalError("Branch summaries are not available yet");
}

}  // namespace brivel::agent
