#pragma once

#include <optional>
#include <string>

#include "agent/errors/agent_error.hpp"
#include "agent/harness/pending_mutations.hpp"

namespace brivel::agent {

/// What a harness is doing now; a default value is the idle state. A plain value.
struct OperationState {
  /// False exactly while a queued operation (user turn, mailbox turn or compaction) runs.
  bool idle = true;
  /// The running operation's id; every public event of its turn carries it as the turn id.
  std::optional<std::string> liveOperationId{};
  /// Whether the running operation is a compaction rather than a turn. A compaction's events
  /// carry no turn id, and neither start is stored, so a reader that catches up from the log
  /// learns here which kind runs.
  bool isCompaction = false;
  /// Whether the running compaction has told its end (completed or failed) and is only being
  /// closed: nothing is published after that close, so a reader that catches up from the log
  /// learns here that the compaction it sees running has ended, rather than guessing from the
  /// ends the log holds, which may be an earlier compaction's.
  bool hasCompactionEnded = false;
  /// The message id of the user's own prompt of the running turn. Hooks may add user messages
  /// ahead of it; a retry of the turn re-sends this one.
  std::optional<std::string> promptMessageId{};
  /// The session entry the running operation stored last. The turn's end is mapped to it, so
  /// that moving back to that entry (retry, navigation) takes the turn's end along.
  std::optional<std::string> lastStoredEntryId{};
  bool abortRequested = false;
  /// A failure recorded during the running operation that must end it as failed.
  std::optional<AgentError> hardFailure{};
  PendingMutations pendingMutations{};
};

}  // namespace brivel::agent
