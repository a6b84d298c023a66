#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/agent_event_stream_item.hpp"
#include "agent/io/events/agent_event.hpp"
#include "platform/channel.hpp"

namespace brivel::agent {

/// The fan-out point of one harness's public events: every item emitted goes to the live
/// stream of every current subscriber. Owned by its harness for the harness's whole life; any
/// thread may call any method.
///
/// Order: emits are delivered one at a time, so every subscriber sees the items in one and the
/// same order, the order in which the emit calls were made. A subscriber receives only items
/// emitted after its subscribe() returned; nothing is replayed.
///
/// Memory: an emit never waits for a consumer, so a subscriber that stops reading would hold
/// every later item. Each subscriber may therefore hold at most `maxBacklog` unread items;
/// one more ends its stream, after the items it holds, with EventStreamOverflow. Nothing is
/// dropped silently: every reader of a harness's stream attaches again on that end and
/// catches up from the event log.
///
/// Sharing: the subscribers of an emit all receive one item. The broadcaster keeps its own
/// copy until every subscriber has dropped theirs and frees the item at a later emit, so that
/// the memory of a stream's items goes back to the thread that made them rather than to the
/// subscriber that happened to read last: allocators serve a thread fastest from what it freed
/// itself. It keeps at most `maxBacklog` such items, as many as one stream may hold, and
/// none after finish().
///
/// A subscription ends when its consumer drops the stream (it is forgotten at the next emit)
/// or at finish(). Destroying the broadcaster ends every stream still open.
class EventBroadcaster {
 public:
  using Stream = platform::Channel<AgentEventStreamItem>::Receiver;

  static constexpr std::size_t kDefaultMaxBacklog = 10'000;

  explicit EventBroadcaster(std::size_t maxBacklog = kDefaultMaxBacklog);

  EventBroadcaster(const EventBroadcaster&) = delete;
  EventBroadcaster& operator=(const EventBroadcaster&) = delete;

  /// A new live stream of the items emitted from now on; its one consumer owns it.
  [[nodiscard]] Stream subscribe();

  /// Sends `entry`, already stored in the event log, as a durable item to every subscriber;
  /// they all share the one item.
  void emitDurable(AgentEventEntry entry);
  /// Sends `event` as a delta item to every subscriber; they all share the one item.
  void emitDelta(AgentEvent event);

  /// Ends every current stream after the items it holds and forgets the subscribers. The
  /// broadcaster stays usable: later subscribers receive later emits.
  void finish();

  /// The subscriptions whose consumer still holds its stream.
  [[nodiscard]] std::size_t subscriberCount() const;

 private:
  using Sender = platform::Channel<AgentEventStreamItem>::Sender;
  struct Subscription {
    uint64_t key = 0;
    Sender sender;
  };
  using Subscriptions = std::vector<Subscription>;

  void deliver(AgentEventStreamItem item);
  // Frees the oldest kept items that no subscriber holds any more, and the oldest beyond the
  // bound whoever holds them.
  void releaseDelivered();
  // The current list, shared: a delivery holds it without copying, a change replaces it.
  [[nodiscard]] std::shared_ptr<const Subscriptions> currentSubscriptions() const;

  const std::size_t maxBacklog_;
  // Serialises deliveries so that all subscribers see one order; taken before mutex_ and never
  // while waiting on a consumer (sending never waits).
  std::mutex deliveryMutex_;
  mutable std::mutex mutex_;
  uint64_t nextKey_ = 0;
  // Replaced only with both mutexes held, so a delivery reads it under deliveryMutex_ alone:
  // one lock per delivery, not two.
  std::shared_ptr<const Subscriptions> subscriptions_ = std::make_shared<const Subscriptions>();
  // The broadcaster's copies of the items delivered, oldest first; under deliveryMutex_.
  // Subscribers read in emit order, so the oldest is the first that all of them are done with.
  std::deque<AgentEventStreamItem> delivered_;
};

}  // namespace brivel::agent
