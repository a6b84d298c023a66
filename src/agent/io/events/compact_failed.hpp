#pragma once

#include <optional>

#include "agent/io/agent_failure.hpp"
#include "agent/io/compact_id.hpp"
#include "agent/io/events/event_range.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A compaction run has failed; the payload of the durable `compactFailed` event, so its JSON
/// form is stored in the event log. It need not follow a `CompactStarted` of the same run.
/// A plain value.
struct CompactFailed {
  CompactID id;
  /// The stretch concerned, when one is given. An absent range writes no key; a present one
  /// must be a valid range on reading (it is never taken as absent).
  std::optional<EventRange> range;
  AgentFailure error;

  bool operator==(const CompactFailed&) const = default;
};

void to_json(Json& json, const CompactFailed& value);
void from_json(const Json& json, CompactFailed& value);

}  // namespace brivel::agent
