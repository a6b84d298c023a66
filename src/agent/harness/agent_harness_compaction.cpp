#include "agent/harness/agent_harness.hpp"

#include <exception>
#include <future>
#include <utility>

#include "agent/compaction/compact.hpp"
#include "agent/compaction/prepare_compaction.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/harness/compaction_events.hpp"
#include "agent/harness/session_before_compact_hook_event.hpp"
#include "agent/io/compact_id.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/io/public_failure.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/session/compaction_entry.hpp"
#include "agent/session/session_manager.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/unicode_case.hpp"
#include "platform/uuid.hpp"

// The compaction operation of the input queue.
namespace brivel::agent {

CompactionResult AgentHarness::compact(const std::optional<std::string>& custom) {
  return compact(custom ? CompactRequest::manual(custom) : CompactRequest::automatic());
}

CompactionResult AgentHarness::compact(const CompactRequest& request) {
  return submitCompact(request, CommandDelivery::enqueue);
}

CompactionResult AgentHarness::submitCompact(const CompactRequest& request,
                                             CommandDelivery delivery) {
  return queueCompact(request, delivery).get();
}

std::future<CompactionResult> AgentHarness::queueCompact(const CompactRequest& request,
                                                         CommandDelivery delivery) {
  auto waiter = std::make_shared<std::promise<CompactionResult>>();
  auto result = waiter->get_future();
  const bool isInterrupting = delivery == CommandDelivery::interrupt;
  bool isBusy = false;
  {
    std::scoped_lock lock(mutex_);
    isBusy = !operation_.idle;
  }
  enqueue(QueuedInput{request, nullptr, std::move(waiter)}, isInterrupting);
  // Only the running turn's model run is cut short; what waits stays queued behind.
  if (isInterrupting && isBusy) agent_->abort();
  return result;
}

CompactionResult AgentHarness::performCompaction(const CompactRequest& request) {
  const auto& custom = request.instructions();
  const auto branch = session_->getBranch(session_->getLeafId());
  const auto preparation = prepareCompaction(branch, options_.compactionSettings);
  // A branch short enough to be kept whole leaves no history to summarise: a request for it
  // would send the model an empty transcript and store a summary of nothing.
  if (!preparation ||
      (preparation->messagesToSummarize.empty() && preparation->turnPrefixMessages.empty())) {
    throw AgentError::internalError("Nothing to compact");
  }
  publishPublicEvent(compactStartedEvent(preparation->firstKeptEntryId, branch, custom));

  HarnessHookMap hooks;
  {
    std::scoped_lock lock(mutex_);
    hooks = hooks_;
  }
  const auto decided = hooks.emit(SessionBeforeCompactHookEvent{*preparation, branch, custom},
                                  makeContext(nullptr));
  if (decided && decided->cancel) throw AgentError::internalError("Compaction cancelled by hook");

  std::shared_ptr<platform::CancellationSignal> signal;
  Model model;
  {
    std::scoped_lock lock(mutex_);
    signal = compactionSignal_;
    model = state_.model;
  }
  // An abort while the hooks ran stops the compaction before anything is asked or stored.
  if (signal->isCancelled()) throw AgentError::cancelled();

  const bool isFromHook = decided && decided->compaction;
  CompactionResult result;
  if (isFromHook) {
    result = *decided->compaction;
  } else {
    const auto getApiKey = options_.getApiKey;
    const ModelKeyResolver auth = [getApiKey](const Model& keyed) -> std::optional<std::string> {
      if (!getApiKey) return std::nullopt;
      return getApiKey(keyed.provider);
    };
    result = agent::compact(*preparation, model, options_.streamFn, auth, custom, signal);
  }

  const auto previousLeaf = currentEventLogLeaf();
  const auto sessionLeafBefore = session_->getLeafId();
  std::string entryId;
  try {
    entryId = session_->appendCompaction(result.summary, result.firstKeptEntryId,
                                         result.tokensBefore, result.details, isFromHook);
  } catch (const AgentError&) {
    throw;
  } catch (...) {
    throw agentHistoryWriteFailure(std::current_exception(), "append compaction");
  }
  // The log's event commits the compaction: one it refuses is taken back from the session's
  // branch too (the entry stays stored, off it), so neither store shows it.
  std::optional<AgentEventID> completedId;
  try {
    const auto entry = session_->getEntry(entryId);
    if (const auto* stored = entry ? entry->getIf<CompactionEntry>() : nullptr) {
      markCompactionEnded();
      completedId = publishPublicEvent(compactCompletedEvent(*stored));
    }
  } catch (...) {
    session_->restoreLeaf(sessionLeafBefore);
    throw;
  }
  mapSessionEntry(entryId, completedId);
  publishPublicEvent(
      AgentEvent::branchChanged({previousLeaf, completedId, BranchChangeReason::compact}));
  applyContext();
  return result;
}

void AgentHarness::publishCompactFailure(const std::exception_ptr& error) {
  const CompactID id("compact:" + platform::toUppercase(platform::newUuidV4()));
  markCompactionEnded();
  publishPublicEvent(AgentEvent::compactFailed({id, std::nullopt, publicFailure(error)}));
}

void AgentHarness::markCompactionEnded() {
  std::scoped_lock lock(mutex_);
  operation_.hasCompactionEnded = true;
}

}  // namespace brivel::agent
