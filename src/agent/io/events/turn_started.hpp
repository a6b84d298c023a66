#pragma once

#include "agent/io/turn_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the live-only `turnStarted` event: the agent loop began its run for one queued
/// prompt or mailbox delivery. A plain value.
struct TurnStarted {
  TurnID turnId;

  bool operator==(const TurnStarted&) const = default;
};

void to_json(Json& json, const TurnStarted& payload);
void from_json(const Json& json, TurnStarted& payload);

}  // namespace brivel::agent
