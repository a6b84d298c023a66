#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "agent/harness/agent_event_log.hpp"
#include "agent/harness/event_broadcaster.hpp"
#include "agent/io/agent_event_id.hpp"
#include "agent/io/events/agent_event.hpp"

namespace brivel::agent {

/// Publishes a harness's public events. A durable event is appended to the session's event log
/// under its current leaf, and only once the append has completed is the stored entry
/// broadcast as a durable item, so a subscriber never sees an entry the log lacks. A live-only
/// event, and every event of a harness without a log, is broadcast as a delta. Owned by the
/// harness; any thread may publish.
///
/// Publishes are serialised (the append and its broadcast happen under one publish mutex), so
/// the order of entries in the log and the order subscribers receive them are the same even
/// when several threads publish at once.
class PublicEventPublisher {
 public:
  /// `eventLog` may be null: the harness has no log. `broadcaster` is borrowed: the harness
  /// owns it and outlives this publisher.
  PublicEventPublisher(std::shared_ptr<AgentEventLog> eventLog, EventBroadcaster& broadcaster);

  /// Publishes `event`; returns the stored entry's id for an appended event, else nothing. A
  /// failed append emits nothing and throws AgentError storage writeFailed with the path
  /// "AgentEventLog" and the reason "append failed: " followed by the log's error text.
  std::optional<AgentEventID> publish(AgentEvent event);
  /// Publishes `events` in order, as one publish each would, but appends each run of durable
  /// events with one call of the log, so that they cost one write; returns the last stored
  /// entry's id. When that call fails, the events the log did not keep are appended one at a
  /// time: those before the first that fails are stored and broadcast, that one and every
  /// later event are not, and its failure is thrown.
  std::optional<AgentEventID> publishAll(std::vector<AgentEvent> events);

 private:
  // Stores a run of durable events and broadcasts each stored entry; the last one's id.
  std::optional<AgentEventID> storeRun(std::vector<AgentEvent> run);
  // The entries a failed batch left stored under `leafBefore` (at most `most`), oldest first;
  // nothing when the log's leaf says something other than a batch's prefix was stored.
  std::optional<std::vector<AgentEventEntry>> entriesStoredAfter(
      const std::optional<AgentEventID>& leafBefore, std::size_t most);

  const std::shared_ptr<AgentEventLog> eventLog_;
  EventBroadcaster& broadcaster_;
  // Held across an append and its broadcast; nothing else is ever taken while it is held but
  // the log's and the broadcaster's own locks.
  std::mutex publishMutex_;
};

}  // namespace brivel::agent
