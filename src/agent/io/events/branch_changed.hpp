#pragma once

#include <optional>

#include "agent/io/agent_event_id.hpp"
#include "agent/io/events/branch_change_reason.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the live-only `branchChanged` event: the event log's current leaf moved, by a
/// retry, a navigation, a compaction or a take-over of the stores from another window. `from`
/// and `to` are the leaf before and after the move; either is absent when there was no leaf
/// (no event log, the root of the conversation, or a compaction entry that could not be read
/// back). A plain value.
struct BranchChanged {
  std::optional<AgentEventID> from;
  std::optional<AgentEventID> to;
  BranchChangeReason reason = BranchChangeReason::retry;

  bool operator==(const BranchChanged&) const = default;
};

void to_json(Json& json, const BranchChanged& payload);
void from_json(const Json& json, BranchChanged& payload);

}  // namespace brivel::agent
