#pragma once

#include <optional>
#include <string>

#include "agent/io/events/turn_end_reason.hpp"

namespace brivel::agent {

class AgentEventLog;
class EventLeafIndex;
class SessionManager;
struct Model;

/// Brings a session's event log back in line with its session tree when the two disagree at
/// the tip of the current branch. The harness writes each message to the tree first and its
/// durable events to the log after, so a process killed in between leaves a message the model
/// will be sent but the user does not see (a prompt, a reply), or events the tree lacks (a
/// tool's result, announced before its message is stored).
///
/// A move one store took and the other did not is settled first (reconcileInterruptedMove: the
/// log's leaf decides where the conversation stands), and every tool call of the tree's newest
/// reply gets a result (answerUnansweredToolCalls). Then the tree decides: its messages
/// after the newest entry that `leaves` maps to an event the log holds are matched, in order,
/// with the log's message events after that entry's event (entries mapped to events the log
/// lost, its tail zeroed or cut by a power cut, are brought up again like unlogged ones, and
/// one with no events of its own is mapped where it now hangs). From the first one that does
/// not match, the log's branch is cut back (its events stay stored, off the branch) and the
/// tree's remaining messages get their durable events, as a running turn would have published
/// them with `model`; each is then mapped in `leaves`. Messages whose events are in the log but
/// unmapped (killed before the mapping was written) are only mapped. The log is cut back only
/// past what a kill leaves in it: one message, or tool results alone; a reply the log holds
/// only in part while the tree holds nothing after it is no such message (the tree never
/// stores an unfinished reply) and stays, as the text the person read. A turn the log leaves
/// running before a prompt it stores again is ended before that prompt. Once the two agree, a
/// turn the log's branch leaves running behind a later prompt (its end refused by a full disk)
/// is ended in its place (one whose end was lost with damaged lines, where the branch joins
/// past them, is left as stored: its events after are no kill's and keep their place), the events after it stored again after that end (unless they hold a
/// compaction or a move, which name events by id), and a turn it leaves running at its leaf
/// (begun and never ended: the process died in it) is ended there; each with `openTurnEnd`
/// (`interrupted` for an open), so the transcript says so. Nothing is changed when
/// the two agree, when they part further back than a crash can leave them (the log holding
/// more messages than that, as after a lost history), or when the log's leaf lies on another
/// branch. When the log holds more than the tree and is left so, the result says so in words
/// for the user. Called once, while the session is
/// opened and before anything else writes to it, or by the harness that writes it at the end
/// of a turn one of whose writes failed, which ends its turn with `openTurnEnd` instead;
/// throws what the log or the tree throws (another window writing the log).
[[nodiscard]] std::optional<std::string> reconcileEventLog(
    SessionManager& session, AgentEventLog& log, EventLeafIndex& leaves, const Model& model,
    const TurnEndReason& openTurnEnd = TurnEndReason::interrupted());

}  // namespace brivel::agent
