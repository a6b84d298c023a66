#pragma once

namespace brivel::agent {

class AgentEventLog;
class EventLeafIndex;
class SessionManager;
struct AgentEventID;

/// Settles a move a killed process left half made, so that the session tree and the event log
/// stand on one branch again. The harness makes a move (a retry, a move back, a compaction) in
/// the tree first and commits it in the log: by the log's leaf, or for a compaction by its
/// completed event. So the log's leaf is the authority on where the conversation stands:
///
/// - When the newest event of the log's branch that an entry stands at (per `leaves`) is not
///   the event of the newest such entry of the tree's branch, and the tree holds that entry,
///   the tree moved without the log: its tip goes back to that entry. A tree that lost its
///   tip (a rebuilt manifest) gets it back the same way. An entry the tree does not hold (a
///   lost or older history) is no move's doing, and nothing changes; nor is an event the log
///   does not hold (its tail lost to a power cut): the tree keeps its tip, and the turn's
///   reconciliation brings the log up to it.
/// - A tip the tree made for a move and no event stands for is completed or taken back: a
///   branch summary hangs at the log's leaf and is mapped there; a compaction is mapped to its
///   completed event when the log holds it after the tip's parent, and is otherwise taken off
///   the tree's branch (the entry stays stored), so that neither store shows it.
///
/// A tip moved back is stored through the tree's store, in memory alone when the disk refuses.
/// Called while the session is opened, before the turn's reconciliation; throws what the log
/// throws.
void reconcileInterruptedMove(SessionManager& session, AgentEventLog& log, EventLeafIndex& leaves);

/// Whether `log` holds `event`, on any branch. Throws what the log throws, but for a missing
/// entry.
[[nodiscard]] bool isLoggedEvent(AgentEventLog& log, const AgentEventID& event);

}  // namespace brivel::agent
