/*
 * Fans each emitted item out to a copy-on-write list of subscriptions. Both emit calls wrap their
 * argument as a stream item and go through one delivery path, which sends it, drops subscriptions
 * that did not take it and keeps a copy for later release. Changes to the list build a new vector
 * and swap the pointer, so a snapshot taken earlier stays valid.
 */
#include "agent/harness/event_broadcaster.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "agent/harness/event_stream_overflow.hpp"

namespace brivel::agent {

EventBroadcaster::EventBroadcaster(std::size_t maxBacklog)
    : maxBacklog_(maxBacklog == 0 ? 1 : maxBacklog) {}

EventBroadcaster::Stream EventBroadcaster::subscribe() {
  auto ends = platform::Channel<AgentEventStreamItem>::make();
  // Waits out a running delivery, which walks the list without mutex_, so a new stream starts
  // between two items.
  std::scoped_lock delivery(deliveryMutex_);
  std::scoped_lock lock(mutex_);
  auto next = std::make_shared<Subscriptions>(*subscriptions_);
  next->push_back({nextKey_++, std::move(ends.sender)});
  subscriptions_ = std::move(next);
  return std::move(ends.receiver);
}

void EventBroadcaster::emitDurable(AgentEventEntry entry) {
  deliver(AgentEventStreamItem::durable(std::move(entry)));
}

void EventBroadcaster::emitDelta(AgentEvent event) {
  deliver(AgentEventStreamItem::delta(std::move(event)));
}

std::shared_ptr<const EventBroadcaster::Subscriptions> EventBroadcaster::currentSubscriptions()
    const {
  std::scoped_lock lock(mutex_);
  return subscriptions_;
}

void EventBroadcaster::deliver(AgentEventStreamItem item) {
  std::scoped_lock delivery(deliveryMutex_);
  std::vector<uint64_t> ended;
  for (const auto& subscription : *subscriptions_) {
    using Outcome = Sender::Outcome;
    const auto outcome = subscription.sender.sendWithin(item, maxBacklog_);
    if (outcome == Outcome::full) {
      subscription.sender.finish(std::make_exception_ptr(EventStreamOverflow(maxBacklog_)));
    }
    // Only keys are gathered here; the list being iterated is replaced after the loop.
    if (outcome != Outcome::sent) ended.push_back(subscription.key);
  }
  // Runs before the push to keep the bound: with maxBacklog_ 3 and three items held, one goes,
  // then the new one makes three again.
  releaseDelivered();
  // An item no subscriber took is freed here and now.
  if (!item.isLastCopy()) delivered_.push_back(std::move(item));
  if (ended.empty()) return;
  std::scoped_lock lock(mutex_);
  auto next = std::make_shared<Subscriptions>();
  for (const auto& subscription : *subscriptions_) {
    if (std::find(ended.begin(), ended.end(), subscription.key) == ended.end()) {
      next->push_back(subscription);
    }
  }
  subscriptions_ = std::move(next);
}

void EventBroadcaster::releaseDelivered() {
  // Stops at the first item still shared, so later ones wait behind it even if already unshared.
  while (!delivered_.empty() &&
         (delivered_.front().isLastCopy() || delivered_.size() >= maxBacklog_)) {
    delivered_.pop_front();
  }
}

void EventBroadcaster::finish() {
  std::scoped_lock delivery(deliveryMutex_);
  std::shared_ptr<const Subscriptions> finished;
  {
    std::scoped_lock lock(mutex_);
    finished = std::exchange(subscriptions_, std::make_shared<const Subscriptions>());
  }
  for (const auto& subscription : *finished) subscription.sender.finish();
  delivered_.clear();
}

std::size_t EventBroadcaster::subscriberCount() const {
  // Counts on a snapshot, outside the lock.
  const auto subscriptions = currentSubscriptions();
  return static_cast<std::size_t>(
      std::count_if(subscriptions->begin(), subscriptions->end(),
                    [](const Subscription& subscription) { return !subscription.sender.isClosed(); }));
}

}  // namespace brivel::agent
