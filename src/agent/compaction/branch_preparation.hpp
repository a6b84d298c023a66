#pragma once

#include <cstdint>
#include <vector>

#include "agent/compaction/file_operations.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/session/session_entry.hpp"

namespace brivel::agent {

/// What a branch summary shows the model: the newest messages of the abandoned entries that fit
/// the budget, and the files the branch touched. A plain value.
struct BranchPreparation {
  /// Oldest first.
  std::vector<AgentMessage> messages{};
  FileOperations fileOps{};
  /// The summed estimates of `messages`.
  int64_t totalTokens = 0;
};

/// Walks the entries (oldest first) from the newest back and takes their messages until the
/// next one would pass `tokenBudget` (0 or less: no limit); tool results never count. An
/// earlier summary that crosses the budget is still taken while the total is under 90 percent
/// of it. The files of every earlier branch summary count, also beyond the budget. Pure.
[[nodiscard]] BranchPreparation prepareBranchEntries(const std::vector<SessionEntry>& entries,
                                                     int64_t tokenBudget);

}  // namespace brivel::agent
