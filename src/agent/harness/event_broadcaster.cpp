#include "agent/harness/event_broadcaster.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "agent/errors/agent_error.hpp"

namespace brivel::agent {

EventBroadcaster::EventBroadcaster(std::size_t maxBacklog)
    : maxBacklog_(maxBacklog == 0 ? 1 : maxBacklog) {}

EventBroadcaster::Stream EventBroadcaster::subscribe() {
  auto ends = platform::Channel<AgentEventStreamItem>::make();
  std::scoped_lock lock(mutex_);
  subscribers_.emplace(nextKey_++, std::move(ends.sender));
  return std::move(ends.receiver);
}

void EventBroadcaster::emitDurable(const AgentEventEntry& entry) {
  deliver(AgentEventStreamItem::durable(entry));
}

void EventBroadcaster::emitDelta(const AgentEvent& event) {
  deliver(AgentEventStreamItem::delta(event));
}

std::map<uint64_t, EventBroadcaster::Sender> EventBroadcaster::copySubscribers() const {
  std::scoped_lock lock(mutex_);
  return subscribers_;
}

void EventBroadcaster::deliver(const AgentEventStreamItem& item) {
  std::scoped_lock delivery(deliveryMutex_);
  const auto targets = copySubscribers();
  std::vector<uint64_t> ended;
  for (const auto& [key, sender] : targets) {
    if (sender.pendingCount() >= maxBacklog_) {
      sender.finish(std::make_exception_ptr(
          AgentError::internalError("event stream fell more than " + std::to_string(maxBacklog_) +
                                    " items behind and was closed; attach again to continue")));
      ended.push_back(key);
      continue;
    }
    if (!sender.send(item)) ended.push_back(key);
  }
  if (ended.empty()) return;
  std::scoped_lock lock(mutex_);
  for (const auto key : ended) subscribers_.erase(key);
}

void EventBroadcaster::finish() {
  std::scoped_lock delivery(deliveryMutex_);
  std::map<uint64_t, Sender> finished;
  {
    std::scoped_lock lock(mutex_);
    finished.swap(subscribers_);
  }
  for (const auto& [key, sender] : finished) sender.finish();
}

std::size_t EventBroadcaster::subscriberCount() const {
  std::size_t count = 0;
  for (const auto& [key, sender] : copySubscribers()) {
    if (!sender.isClosed()) ++count;
  }
  return count;
}

}  // namespace brivel::agent
