#pragma once

#include <optional>
#include <vector>

#include "agent/messages/agent_message.hpp"
#include "agent/session/session_context.hpp"
#include "agent/session/session_entry.hpp"

namespace brivel::agent {

// The rebuild of a model's context from one branch of a session's tree. The functions are
// pure and may run on any thread.

/// The message an entry gives the model's context, or none. A message entry gives its own
/// message unchanged; compaction, branch-summary, context and custom-message entries give a
/// message made from their fields, stamped with the entry's time and a fresh identifier on
/// every call; the other kinds give none.
[[nodiscard]] std::optional<AgentMessage> agentMessageFromEntryForContext(
    const SessionEntry& entry);

/// The context of a branch given root first. The model is the one of the last model change,
/// else of the first assistant message; the level the last one set (off without one); both
/// read over the whole branch. With a compaction on the branch, the latest one's summary comes
/// first, then the entries from its first kept entry up to it (none when that id is not on
/// the branch), then the entries after it.
[[nodiscard]] SessionContext buildSessionContext(const std::vector<SessionEntry>& branch);
/// The same over entries held elsewhere, so a caller holding the tree need not copy a branch.
[[nodiscard]] SessionContext buildSessionContext(const std::vector<const SessionEntry*>& branch);

/// The context's model and level alone, read as buildSessionContext reads them, with no
/// messages: a caller that gathers the messages itself need not copy them twice.
[[nodiscard]] SessionContext buildSessionSettings(const std::vector<const SessionEntry*>& branch);

/// The entries the context's messages come from, in the context's order, without copying a
/// message: those of agentMessageFromEntryForContext for each, skipping the entries that give
/// none, are the messages of buildSessionContext.
[[nodiscard]] std::vector<const SessionEntry*> sessionContextEntries(
    const std::vector<const SessionEntry*>& branch);

}  // namespace brivel::agent
