#include "app_runtime/sessions/harness_activity.hpp"

#include <algorithm>
#include <utility>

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
  if (event.getIf<agent::CompactStarted>() != nullptr) {
    isCompactionOpen_ = true;
  } else if (endsCompaction(event)) {
    isCompactionOpen_ = false;
    if (const auto* entry = item.entryIf()) knownCompactionEnd_ = entry->id;
  } else if (event.which() == agent::AgentEvent::Case::branchChanged) {
    isCompactionOpen_ = false;
  } else if (event.which() != agent::AgentEvent::Case::turnStarted &&
             event.getIf<agent::TurnEnded>() == nullptr &&
             event.which() != agent::AgentEvent::Case::turnSettled) {
    return;
  }
  // From here the live events tell the state how the operation goes on.
  caughtUp_.reset();
}

void HarnessActivity::catchUp(const agent::OperationState& operation,
                              const std::vector<agent::AgentEventEntry>& branch) {
  caughtUp_.reset();
  const auto lastEnd = lastCompactionEndOf(branch);
  const bool isEndUnseen = lastEnd != nullptr && lastEnd->id != knownCompactionEnd_;
  const bool wasCompactionOpen = std::exchange(isCompactionOpen_, false);
  rebuilt(branch);
  if (!operation.liveOperationId) return;
  // A turn, begun by a prompt or by a mailbox delivery, ends on the stream with the event that
  // settles it, whether or not it has stored anything yet.
  if (!operation.isCompaction) {
    caughtUp_ = Kind::turn;
    return;
  }
  // Where the branch ends with a compaction's end, that is the end of the compaction holding
  // the harness, which still applies the settings held back while it ran, and nothing follows
  // its close: it has ended. Not so where this reader had seen that end and then another
  // compaction start.
  const bool hasEnded = lastEnd != nullptr && (isEndUnseen || !wasCompactionOpen);
  if (hasEnded) return;
  caughtUp_ = Kind::compaction;
  isCompactionOpen_ = true;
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
