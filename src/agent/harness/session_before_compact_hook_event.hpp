#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/compaction/compaction_preparation.hpp"
#include "agent/compaction/compaction_result.hpp"
#include "agent/session/session_entry.hpp"

namespace brivel::agent {

/// Emitted before a compaction asks the model, with what it would summarise and keep. A plain
/// value.
struct SessionBeforeCompactHookEvent {
  struct Result {
    /// True stops the compaction.
    bool cancel = false;
    /// A ready compaction to record instead of asking the model.
    std::optional<CompactionResult> compaction{};
  };

  CompactionPreparation preparation;
  /// The entries of the session's current branch, root first.
  std::vector<SessionEntry> branchEntries;
  /// The user's instructions of a manual compaction; absent otherwise.
  std::optional<std::string> custom;
};

}  // namespace brivel::agent
