#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/io/events/agent_event.hpp"
#include "agent/session/compaction_entry.hpp"
#include "agent/session/session_entry.hpp"

namespace brivel::agent {

/// The `compactStarted` event of a compaction that keeps the branch from `firstKeptEntryId`
/// on. Its id is "compact:<first kept id>"; its range runs from the first branch entry to the
/// entry just before the first kept one. `custom` holds the instructions of a manual request
/// (an empty text counts as given) and is absent for an automatic one.
[[nodiscard]] AgentEvent compactStartedEvent(const std::string& firstKeptEntryId,
                                             const std::vector<SessionEntry>& branchEntries,
                                             const std::optional<std::string>& custom);

/// The `compactCompleted` event of a recorded compaction entry: the same id as its start
/// event, a range from the entry's parent to its first kept entry, and its summary.
[[nodiscard]] AgentEvent compactCompletedEvent(const CompactionEntry& entry);

}  // namespace brivel::agent
