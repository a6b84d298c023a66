#include "app_runtime/sessions/harness_activity.hpp"

#include <algorithm>

namespace brivel::runtime {
namespace {

// The turn a stored event belongs to, for the kinds that name one.
const agent::TurnID* turnOf(const agent::AgentEvent& event) {
  if (const auto* prompted = event.getIf<agent::Prompted>()) return &prompted->turnId;
  if (const auto* content = event.getIf<agent::ContentCompleted>()) return &content->turnId;
  if (const auto* reasoning = event.getIf<agent::ReasoningCompleted>()) {
    return &reasoning->turnId;
  }
  if (const auto* call = event.getIf<agent::ToolCallCompleted>()) return &call->turnId;
  if (const auto* ended = event.getIf<agent::TurnEnded>()) return &ended->turnId;
  return nullptr;
}

bool endsCompaction(const agent::AgentEvent& event) {
  return event.getIf<agent::CompactCompleted>() != nullptr ||
         event.getIf<agent::CompactFailed>() != nullptr;
}

// The newest stored compaction end with no operation of any kind stored after it: the
// settings an operation applies on its way out are no operation's own and are passed over.
// Nothing when a turn or a mailbox delivery came later, or none ended.
const agent::AgentEventEntry* lastCompactionEndOf(
    const std::vector<agent::AgentEventEntry>& branch) {
  for (auto entry = branch.rbegin(); entry != branch.rend(); ++entry) {
    if (endsCompaction(entry->event)) return &*entry;
    if (turnOf(entry->event) != nullptr ||
        entry->event.which() == agent::AgentEvent::Case::mailbox) {
      return nullptr;
    }
  }
  return nullptr;
}

std::optional<agent::AgentEventID> newestCompactionEndOf(
    const std::vector<agent::AgentEventEntry>& branch) {
  const auto end = std::find_if(branch.rbegin(), branch.rend(),
                                [](const auto& entry) { return endsCompaction(entry.event); });
  if (end == branch.rend()) return std::nullopt;
  return end->id;
}

}  // namespace

void HarnessActivity::follow(const agent::AgentEventStreamItem& item) {
  const auto& event = item.event();
  if (const auto* started = event.getIf<agent::TurnStarted>()) {
    followedTurn_ = started->turnId;
  } else if (event.getIf<agent::TurnEnded>() != nullptr ||
             event.which() == agent::AgentEvent::Case::turnSettled) {
    followedTurn_.reset();
  } else if (event.getIf<agent::CompactStarted>() != nullptr) {
    isCompactionFollowed_ = true;
  } else if (endsCompaction(event)) {
    isCompactionFollowed_ = false;
    if (const auto* entry = item.entryIf()) knownCompactionEnd_ = entry->id;
  } else if (event.which() == agent::AgentEvent::Case::branchChanged) {
    followedTurn_.reset();
    isCompactionFollowed_ = false;
  } else {
    return;
  }
  // From here the live events tell the state how the operation goes on.
  caughtUp_.reset();
}

void HarnessActivity::catchUp(const std::optional<std::string>& runningOperation,
                              const std::vector<agent::AgentEventEntry>& branch) {
  caughtUp_.reset();
  const auto lastEnd = lastCompactionEndOf(branch);
  const bool isEndMissed = lastEnd != nullptr && lastEnd->id != knownCompactionEnd_;
  rebuilt(branch);
  if (!runningOperation) {
    followedTurn_.reset();
    isCompactionFollowed_ = false;
    return;
  }
  const agent::TurnID running(*runningOperation);
  const bool isStoredTurn = std::any_of(branch.begin(), branch.end(), [&](const auto& entry) {
    const auto* turn = turnOf(entry.event);
    return turn != nullptr && *turn == running;
  });
  if (followedTurn_ == running || isStoredTurn) {
    caughtUp_ = Kind::turn;
    return;
  }
  // Not a turn that shows itself: a compaction, or a turn that has stored nothing yet (a
  // mailbox turn before its first reply). Where the branch ends with a compaction's end this
  // reader had not seen, that compaction is the operation, still applying the settings held
  // back while it ran: it has ended, and whatever runs after it starts on the stream.
  if (isEndMissed) {
    isCompactionFollowed_ = false;
    return;
  }
  // A compaction begun unseen shows as a turn: the stop action ends either, and the end of
  // either kind lowers the flag again.
  caughtUp_ = isCompactionFollowed_ ? Kind::compaction : Kind::turn;
}

void HarnessActivity::rebuilt(const std::vector<agent::AgentEventEntry>& branch) {
  if (auto end = newestCompactionEndOf(branch)) knownCompactionEnd_ = std::move(end);
}

agent::AgentRuntimeEventState HarnessActivity::over(agent::AgentRuntimeEventState state) const {
  if (caughtUp_ == Kind::turn) state.isStreaming = true;
  if (caughtUp_ == Kind::compaction) state.isCompacting = true;
  return state;
}

}  // namespace brivel::runtime
