#include "agent/harness/public_event_publisher.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <utility>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/storage_failure.hpp"
#include "agent/harness/event_log_storage_path.hpp"

namespace brivel::agent {
namespace {

AgentError appendFailure(const std::string& description, const std::exception_ptr& cause) {
  return AgentError::storage(StorageFailure::writeFailed(std::string(kEventLogStoragePath),
                                                         "append failed: " + description)
                                 .causedBy(cause));
}

[[noreturn]] void throwAsAppendFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    throw appendFailure(error.what(), failure);
  } catch (...) {
    throw appendFailure("unknown error", failure);
  }
}

// Runs one access of the log; its failure becomes the publish's storage failure.
template <class Access>
auto logged(const Access& access) -> decltype(access()) {
  try {
    return access();
  } catch (...) {
    throwAsAppendFailure(std::current_exception());
  }
}

}  // namespace

PublicEventPublisher::PublicEventPublisher(std::shared_ptr<AgentEventLog> eventLog,
                                           EventBroadcaster& broadcaster)
    : eventLog_(std::move(eventLog)), broadcaster_(broadcaster) {}

std::optional<AgentEventID> PublicEventPublisher::publish(AgentEvent event) {
  std::vector<AgentEvent> events;
  events.push_back(std::move(event));
  return publishAll(std::move(events));
}

std::optional<AgentEventID> PublicEventPublisher::publishAll(std::vector<AgentEvent> events) {
  std::scoped_lock publishing(publishMutex_);
  std::optional<AgentEventID> last;
  const auto isStored = [this](const AgentEvent& event) {
    return eventLog_ != nullptr && event.isDurable();
  };
  for (auto next = events.begin(); next != events.end();) {
    if (!isStored(*next)) {
      broadcaster_.emitDelta(std::move(*next));
      ++next;
      continue;
    }
    const auto runEnd = std::find_if_not(next, events.end(), isStored);
    std::vector<AgentEvent> run(std::make_move_iterator(next), std::make_move_iterator(runEnd));
    next = runEnd;
    if (auto stored = storeRun(std::move(run))) last = std::move(stored);
  }
  return last;
}

std::optional<AgentEventID> PublicEventPublisher::storeRun(std::vector<AgentEvent> run) {
  // A fallback has something to save only for a run of several events.
  std::optional<AgentEventID> leafBefore;
  if (run.size() > 1) leafBefore = logged([&] { return eventLog_->currentLeaf(); });
  std::vector<AgentEventEntry> stored;
  std::exception_ptr batchFailure;
  try {
    // A copy of an event shares its payload, so the run stays at hand for the fallback.
    stored = eventLog_->appendAll(run);
  } catch (...) {
    batchFailure = std::current_exception();
  }
  if (batchFailure) {
    if (run.size() == 1) throwAsAppendFailure(batchFailure);
    // What a failed batch leaves stored is the log's to say; whatever it did not keep goes in
    // one append at a time, so the events before one that fails are kept and sent.
    auto kept = logged([&] { return entriesStoredAfter(leafBefore, run.size()); });
    if (!kept) throwAsAppendFailure(batchFailure);
    stored = std::move(*kept);
  }
  std::optional<AgentEventID> last;
  const auto broadcast = [&](AgentEventEntry entry) {
    last = entry.id;
    broadcaster_.emitDurable(std::move(entry));
  };
  const auto storedCount = stored.size();
  for (auto& entry : stored) broadcast(std::move(entry));
  for (auto index = storedCount; index < run.size(); ++index) {
    broadcast(logged([&] { return eventLog_->append(std::move(run[index]), std::nullopt); }));
  }
  return last;
}

std::optional<std::vector<AgentEventEntry>> PublicEventPublisher::entriesStoredAfter(
    const std::optional<AgentEventID>& leafBefore, std::size_t most) {
  const auto leaf = eventLog_->currentLeaf();
  if (leaf == leafBefore) return std::vector<AgentEventEntry>{};
  if (!leaf) return std::nullopt;
  auto branch = eventLog_->loadLatestDurables(*leaf, static_cast<int64_t>(most));
  const auto first = std::find_if(branch.begin(), branch.end(), [&](const AgentEventEntry& entry) {
    return entry.parentId == leafBefore;
  });
  // The leaf moved somewhere the batch cannot have put it: nothing is known to be stored.
  if (first == branch.end()) return std::nullopt;
  branch.erase(branch.begin(), first);
  return branch;
}

}  // namespace brivel::agent
