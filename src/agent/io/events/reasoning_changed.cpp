/*
 * Stores the reasoning level as a one-key object; reading requires that key and does not fall back
 * to ReasoningLevel::off.
 */
#include "agent/io/events/reasoning_changed.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const ReasoningChanged& payload) {
  json = Json::object();
  platform::set(json, "level", payload.level);
}

void from_json(const Json& json, ReasoningChanged& payload) {
  platform::requireObject(json);
  payload.level = platform::required<ReasoningLevel>(json, "level");
}

}  // namespace brivel::agent
