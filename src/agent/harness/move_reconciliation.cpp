#include "agent/harness/move_reconciliation.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_log.hpp"
#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/compaction_events.hpp"
#include "agent/harness/event_leaf_index.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/session/branch_summary_entry.hpp"
#include "agent/session/compaction_entry.hpp"
#include "agent/session/session_manager.hpp"

namespace brivel::agent {
namespace {

/// How many of the log's newest events are looked through. A move's log half only sets the
/// leaf to an event an entry stands at, and a compaction's event follows one: only the few
/// events a step stores with no entry of their own (a failure told, a change of tools) lie
/// above it. Past this, the log is left as stored.
constexpr int64_t kMoveSearchEvents = 64;
/// The events read first: the leaf itself is nearly always the event an entry stands at, and
/// a session's open need not decode more of a long log.
constexpr int64_t kFirstMoveSearchEvents = 8;

/// The newest event of a branch that an entry stands at, and that entry.
struct MappedPlace {
  std::optional<AgentEventID> event;
  std::optional<std::string> entry;
  /// The tree's branch holds messages after that entry.
  bool hasMessagesAfter = false;
};

/// Absent when no event of `events` has an entry that still stands at it.
std::optional<MappedPlace> loggedPlaceOf(const std::vector<AgentEventEntry>& events,
                                         const EventLeafIndex& leaves) {
  for (auto event = events.rbegin(); event != events.rend(); ++event) {
    auto entry = leaves.entryAt(event->id);
    // An entry mapped again since (a turn's last message, to the turn's end) stands elsewhere.
    if (entry && leaves.eventFor(*entry) == std::optional(std::optional(event->id))) {
      return MappedPlace{event->id, std::move(entry)};
    }
  }
  return std::nullopt;
}

/// The log's newest events, oldest first, reaching back to the place `loggedPlaceOf` finds
/// when it is among the first kMoveSearchEvents.
std::vector<AgentEventEntry> newestLoggedEvents(AgentEventLog& log, const EventLeafIndex& leaves) {
  const auto leaf = log.currentLeaf();
  if (!leaf) return {};
  auto events = log.loadLatestDurables(*leaf, kFirstMoveSearchEvents);
  const bool isWholeBranch = events.empty() || !events.front().parentId;
  if (isWholeBranch || loggedPlaceOf(events, leaves)) return events;
  return log.loadLatestDurables(*leaf, kMoveSearchEvents);
}

MappedPlace treePlaceOf(SessionManager& session, const EventLeafIndex& leaves) {
  MappedPlace place;
  const auto after = session.getBranchMessagesAfter([&](const std::string& id) {
    auto event = leaves.eventFor(id);
    if (!event) return false;
    place.event = std::move(*event);
    place.entry = id;
    return true;
  });
  place.hasMessagesAfter = !after.empty();
  return place;
}

/// Maps a compaction entry at the tree's tip that no event stands for to its completed event,
/// when the log holds that after the tip's parent. One the log lacks is the history's all the
/// same: the log refused it only if the history took it back at once, so the log lost it (a
/// power cut took its tail with the index's) or never got to it (a kill between the two), and
/// the message reconciliation stores it again.
void reconcileCompactionTip(EventLeafIndex& leaves, const CompactionEntry& compaction,
                            const std::vector<AgentEventEntry>& events, const MappedPlace& tree) {
  auto after = events.begin();
  if (tree.event) {
    after = std::find_if(events.begin(), events.end(),
                         [&](const AgentEventEntry& entry) { return entry.id == *tree.event; });
    // The tip's parent lies further back than a kill leaves it: no move's doing.
    if (after == events.end()) return;
    ++after;
  } else if (!events.empty() && events.front().parentId) {
    return;
  }
  const auto completed = compactCompletedEvent(compaction);
  const auto logged = std::find_if(
      after, events.end(), [&](const AgentEventEntry& entry) { return entry.event == completed; });
  if (logged != events.end()) leaves.mapEntry(compaction.id, logged->id);
}

}  // namespace

bool isLoggedEvent(AgentEventLog& log, const AgentEventID& event) {
  try {
    // A read of a lost leaf gives the entry its branch joins past it.
    const auto found = log.loadLatestDurables(event, 1);
    return !found.empty() && found.back().id == event;
  } catch (const AgentEventLogError& error) {
    // Only the event's own line lost makes it gone; another missing line is damage the read
    // could not get past, which is not this event's loss.
    if (error.kind() == AgentEventLogError::Kind::missingEntry &&
        error.payload() == event.rawValue) {
      return false;
    }
    throw;
  }
}

void reconcileInterruptedMove(SessionManager& session, AgentEventLog& log, EventLeafIndex& leaves) {
  const auto events = newestLoggedEvents(log, leaves);
  const auto logged = loggedPlaceOf(events, leaves);
  const auto tree = treePlaceOf(session, leaves);
  if (logged && logged->event != tree.event) {
    // A move leaves the tree at an event the log holds. One the log does not hold is its lost
    // tail (lines a power cut zeroed or cut): the history is whole and keeps its tip, and the
    // turn's reconciliation brings the log up to it. So are messages the tree holds past its
    // place: a turn starts on a moved branch only once the log has committed the move, so the
    // log lost that commit with the turn's lines (and the index its records), and fell back to
    // a leaf the person had left.
    if (tree.event && !isLoggedEvent(log, *tree.event)) return;
    if (tree.hasMessagesAfter) return;
    if (session.getEntry(*logged->entry)) session.restoreLeaf(logged->entry);
    return;
  }
  const auto tip = session.getLeafId();
  if (!tip || leaves.eventFor(*tip)) return;
  const auto entry = session.getEntry(*tip);
  if (!entry) return;
  if (entry->getIf<BranchSummaryEntry>()) {
    // The log committed the move it was made for: it stands where the summary hangs.
    if (logged) leaves.mapEntry(*tip, tree.event);
  } else if (const auto* compaction = entry->getIf<CompactionEntry>()) {
    reconcileCompactionTip(leaves, *compaction, events, tree);
  }
}

}  // namespace brivel::agent
