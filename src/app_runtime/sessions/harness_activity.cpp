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
  return nullptr;
}

}  // namespace

void HarnessActivity::follow(const agent::AgentEvent& event) {
  if (const auto* started = event.getIf<agent::TurnStarted>()) {
    followedTurn_ = started->turnId;
  } else if (event.getIf<agent::TurnEnded>() != nullptr ||
             event.which() == agent::AgentEvent::Case::turnSettled) {
    followedTurn_.reset();
  } else if (event.getIf<agent::CompactStarted>() != nullptr) {
    isCompactionFollowed_ = true;
  } else if (event.getIf<agent::CompactCompleted>() != nullptr ||
             event.getIf<agent::CompactFailed>() != nullptr) {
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
  // An operation begun unseen with nothing of it stored yet (a mailbox turn before its first
  // reply, or a compaction) shows as a turn: the stop action ends either, and the end of
  // either kind lowers the flag again.
  caughtUp_ = isCompactionFollowed_ ? Kind::compaction : Kind::turn;
}

agent::AgentRuntimeEventState HarnessActivity::over(agent::AgentRuntimeEventState state) const {
  if (caughtUp_ == Kind::turn) state.isStreaming = true;
  if (caughtUp_ == Kind::compaction) state.isCompacting = true;
  return state;
}

}  // namespace brivel::runtime
