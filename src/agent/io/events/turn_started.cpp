/*
 * Codes the turn-started payload as a JSON object whose one member is the turn identifier, itself
 * written as bare text.
 */
#include "agent/io/events/turn_started.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const TurnStarted& payload) {
  json = Json::object();
  platform::set(json, "turnId", payload.turnId);
}

void from_json(const Json& json, TurnStarted& payload) {
  platform::requireObject(json);
  payload.turnId = platform::required<TurnID>(json, "turnId");
}

}  // namespace brivel::agent
