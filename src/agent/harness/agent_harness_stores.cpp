#include "agent/harness/agent_harness.hpp"

#include <exception>
#include <filesystem>
#include <utility>

#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_event_log.hpp"
#include "agent/harness/event_log_reconciliation.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/io/events/branch_change_reason.hpp"
#include "agent/io/events/branch_changed.hpp"
#include "agent/io/public_failure.hpp"
#include "agent/session/session_manager.hpp"

// Holding the two stores (their locks, taken over from another window) and keeping them on one
// branch when one of them refuses a write.
namespace brivel::agent {

bool AgentHarness::holdStoreLocks() {
  // The history's lock first, in every harness: whoever holds it is then the only one that
  // can go on to take the log's, so two openers never end holding one each.
  try {
    if (session_->tryTakeWriteLock() && (!eventLog_ || eventLog_->tryTakeWriteLock())) {
      return true;
    }
  } catch (const std::exception&) {
    // A lock that cannot even be tried (its folder gone), or a history that cannot be read
    // again on taking it, is not held.
  }
  session_->releaseWriteLock();
  if (eventLog_) eventLog_->releaseWriteLock();
  return false;
}

void AgentHarness::holdStoreLocksIfLoose() {
  {
    std::scoped_lock lock(mutex_);
    if (holdsStoreLocks_) return;
  }
  const auto leafBefore = storedEventLeaf();
  bool holdsStores = holdStoreLocks();
  if (holdsStores && !readStoresTakenOver()) {
    // Writing on what the harness held before would fork the stores: the locks go back.
    session_->releaseWriteLock();
    if (eventLog_) eventLog_->releaseWriteLock();
    holdsStores = false;
  }
  {
    std::scoped_lock lock(mutex_);
    holdsStoreLocks_ = holdsStores;
  }
  if (!holdsStores || !eventLog_) return;
  // Followers read the stores while the other window wrote them, at whatever moment each one
  // attached, and heard nothing of its turns since; the settling may have ended one it left
  // open. All of them read the branch again from here, ahead of anything this operation
  // publishes, whether or not the other window stored anything: which of them read what is
  // not known here, and a take-over comes once per window that let the session go.
  publishPublicEvent(
      AgentEvent::branchChanged({leafBefore, storedEventLeaf(), BranchChangeReason::takeOver}));
}

std::optional<AgentEventID> AgentHarness::storedEventLeaf() {
  if (!eventLog_) return std::nullopt;
  try {
    return eventLog_->currentLeaf();
  } catch (const std::exception&) {
    // A manifest that cannot be read names no leaf; the followers read the branch as stored.
    return std::nullopt;
  }
}

bool AgentHarness::readStoresTakenOver() {
  // The window that wrote the session until now may have added turns, moved the branch, or
  // been killed mid-turn. Both stores read it afresh on taking their locks, the session
  // manager included; what the harness keeps of them is read again here, before its first
  // write, so that the operation goes on from where the other window left both stores.
  eventLeaves_.reload();
  (void)reconcileOrDefer(StoreSettling{});
  try {
    applyContext();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void AgentHarness::endTurnAfterStoreFailure() {
  std::optional<AgentError> failure;
  std::optional<std::string> unstoredReply;
  std::optional<std::string> turnId;
  std::shared_ptr<const Model> model;
  {
    std::scoped_lock lock(mutex_);
    failure = operation_.hardFailure;
    unstoredReply = std::exchange(unstoredReplyId_, std::nullopt);
    turnId = operation_.liveOperationId;
    model = eventModel_;
  }
  if (!failure) return;
  const auto told = publicFailure(*failure);
  try {
    // What the log holds of that reply (its blocks, stored as they completed) then reads as a
    // reply whose model call failed: shown as failed, as it is never sent to the model.
    if (unstoredReply) {
      publishPublicEvent(AgentEvent::llmCallFailed(
          LLMCallFailed{LLMCallID(*unstoredReply), LLMRunPurpose::userTurn, *model, told}));
    }
  } catch (const std::exception&) {
    // The turn's end, written after the reply's blocks, makes them read as failed all the
    // same.
  }
  const auto ended = TurnEnded{TurnID(turnId.value_or("unknown")), TurnEndReason::failed(told)};
  // A message the history holds and the log refused gets its events, and events of a message
  // the history refused (a tool's result, stored as the tool ended) leave the branch; the
  // turn's end is written last.
  (void)reconcileOrDefer(StoreSettling{ended.reason, ended});
  // The stored end, if any, was written past the publisher: followers hear of it here.
  eventBroadcaster_.emitDelta(AgentEvent::turnEnded(ended));
}

std::optional<std::string> AgentHarness::reconcileOrDefer(const StoreSettling& settling) {
  if (!eventLog_) return std::nullopt;
  try {
    auto note = settleStores(settling);
    std::scoped_lock lock(mutex_);
    unsettled_.reset();
    return note;
  } catch (const std::filesystem::filesystem_error&) {
    // The disk refuses: tried again before the next write, and by the next open.
    std::scoped_lock lock(mutex_);
    unsettled_ = settling;
  } catch (const std::exception&) {
    // Stores that cannot be read as the settling needs (damage), or another window writing
    // them, stay as they are, and the next open tries again.
  }
  return std::nullopt;
}

void AgentHarness::settleStoresLeftApart() {
  std::optional<StoreSettling> settling;
  {
    std::scoped_lock lock(mutex_);
    settling = unsettled_;
  }
  if (!settling || !eventLog_) return;
  try {
    (void)settleStores(*settling);
  } catch (const std::filesystem::filesystem_error&) {
    throw agentHistoryWriteFailure(std::current_exception(), "bring the event log in line");
  } catch (const std::exception&) {
    // Left to the next open, as a settling that finds damage at an open is.
  }
  std::scoped_lock lock(mutex_);
  unsettled_.reset();
}

std::optional<std::string> AgentHarness::settleStores(const StoreSettling& settling) {
  std::shared_ptr<const Model> model;
  {
    std::scoped_lock lock(mutex_);
    model = eventModel_;
  }
  auto note = reconcileEventLog(*session_, *eventLog_, eventLeaves_, *model, settling.openTurnEnd);
  if (settling.failedTurn && isTurnLeftOpenInLog()) {
    // A turn whose reply the history refused stops at that reply's failure, which the
    // settling leaves as the turn's last word; its end is written as the running turn would
    // have written it, so that the next turn does not start inside it.
    const auto end = eventLog_->append(AgentEvent::turnEnded(*settling.failedTurn), std::nullopt);
    if (const auto leaf = session_->getLeafId()) eventLeaves_.mapEntry(*leaf, end.id);
  }
  logUnloggedSettings();
  return note;
}

bool AgentHarness::isTurnLeftOpenInLog() {
  const auto leaf = eventLog_->currentLeaf();
  if (!leaf) return false;
  // A turn's events end with its end; what a turn shows before that (its prompt, its replies'
  // blocks and calls, a failed call) is few events, and a settling leaves the end last.
  constexpr int64_t kTurnEventsLookedAt = 64;
  const auto events = eventLog_->loadLatestDurables(*leaf, kTurnEventsLookedAt);
  for (auto entry = events.rbegin(); entry != events.rend(); ++entry) {
    switch (entry->event.which()) {
      case AgentEvent::Case::turnEnded:
        return false;
      case AgentEvent::Case::prompted:
      case AgentEvent::Case::contentCompleted:
      case AgentEvent::Case::reasoningCompleted:
      case AgentEvent::Case::toolCallCompleted:
      case AgentEvent::Case::toolCallExecutionCompleted:
      case AgentEvent::Case::llmCallCompleted:
      case AgentEvent::Case::llmCallFailed:
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace brivel::agent
