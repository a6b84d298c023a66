#include "agent/harness/public_event_publisher.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <utility>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/storage_failure.hpp"

namespace brivel::agent {
namespace {

constexpr auto kEventLogStoragePath = "AgentEventLog";

AgentError appendFailure(const std::string& description) {
  return AgentError::storage(
      StorageFailure::writeFailed(kEventLogStoragePath, "append failed: " + description));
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
    std::vector<AgentEventEntry> entries;
    try {
      entries = eventLog_->appendAll(std::move(run));
    } catch (const std::exception& error) {
      throw appendFailure(error.what());
    } catch (...) {
      throw appendFailure("unknown error");
    }
    for (auto& entry : entries) {
      last = entry.id;
      broadcaster_.emitDurable(std::move(entry));
    }
  }
  return last;
}

}  // namespace brivel::agent
