#pragma once

#include "agent/io/events/turn_end_reason.hpp"
#include "agent/io/turn_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the durable `turnEnded` event: a turn's run is over, and why. A plain value.
struct TurnEnded {
  TurnID turnId;
  TurnEndReason reason;

  bool operator==(const TurnEnded&) const = default;
};

void to_json(Json& json, const TurnEnded& payload);
void from_json(const Json& json, TurnEnded& payload);

}  // namespace brivel::agent
