#include "app_runtime/sessions/harness_activity.hpp"

namespace brivel::runtime {

void HarnessActivity::follow(const agent::AgentEventStreamItem& item) {
  using Case = agent::AgentEvent::Case;
  switch (item.event().which()) {
    case Case::compactStarted:
    case Case::compactCompleted:
    case Case::compactFailed:
    case Case::branchChanged:
    case Case::turnStarted:
    case Case::turnEnded:
    case Case::turnSettled:
      caughtUp_.reset();
      return;
    default:
      return;
  }
}

void HarnessActivity::catchUp(const agent::OperationState& operation) {
  caughtUp_.reset();
  if (!operation.liveOperationId) return;
  // A turn, begun by a prompt or by a mailbox delivery, ends on the stream with the event that
  // settles it, whether or not it has stored anything yet. A compaction that has told its end
  // is only being closed, and nothing follows that close: it has ended.
  if (!operation.isCompaction) {
    caughtUp_ = Kind::turn;
  } else if (!operation.hasCompactionEnded) {
    caughtUp_ = Kind::compaction;
  }
}

agent::AgentRuntimeEventState HarnessActivity::over(agent::AgentRuntimeEventState state) const {
  if (caughtUp_ == Kind::turn) state.isStreaming = true;
  if (caughtUp_ == Kind::compaction) state.isCompacting = true;
  return state;
}

}  // namespace brivel::runtime
