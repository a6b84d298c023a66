/*
 * Codes the turn-ended payload as a JSON object of two members. Both are read as required, so a
 * payload without a reason does not pass for a completed turn.
 */
#include "agent/io/events/turn_ended.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const TurnEnded& payload) {
  json = Json::object();
  platform::set(json, "turnId", payload.turnId);
  platform::set(json, "reason", payload.reason);
}

void from_json(const Json& json, TurnEnded& payload) {
  platform::requireObject(json);
  payload.turnId = platform::required<TurnID>(json, "turnId");
  payload.reason = platform::required<TurnEndReason>(json, "reason");
}

}  // namespace brivel::agent
