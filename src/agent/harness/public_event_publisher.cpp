#include "agent/harness/public_event_publisher.hpp"

#include <exception>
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
  std::scoped_lock publishing(publishMutex_);
  if (!event.isDurable() || !eventLog_) {
    broadcaster_.emitDelta(std::move(event));
    return std::nullopt;
  }
  AgentEventEntry entry;
  try {
    entry = eventLog_->append(std::move(event), std::nullopt);
  } catch (const std::exception& error) {
    throw appendFailure(error.what());
  } catch (...) {
    throw appendFailure("unknown error");
  }
  auto id = entry.id;
  broadcaster_.emitDurable(std::move(entry));
  return id;
}

}  // namespace brivel::agent
