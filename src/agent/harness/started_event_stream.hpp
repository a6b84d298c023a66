#pragma once

#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/agent_event_stream_item.hpp"
#include "platform/channel.hpp"

namespace brivel::agent {

/// What a client attaching to a session starts with: the newest durable entries of the
/// current branch, oldest first, and the live items broadcast from the moment of subscribing.
/// The subscription is made before the history is read, so an entry may be in both; a client
/// merging the two drops a durable item whose entry id it already holds. Owned by its one
/// consumer; dropping `live` ends the subscription. `live` ends with EventStreamOverflow when
/// its consumer falls too far behind; the consumer then starts a new stream and catches up
/// from its history.
struct StartedEventStream {
  std::vector<AgentEventEntry> history;
  platform::Channel<AgentEventStreamItem>::Receiver live;
};

}  // namespace brivel::agent
