/*
 * Codes a branch move as a JSON object in which either leaf may be missing but the reason is
 * required.
 */
#include "agent/io/events/branch_changed.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const BranchChanged& payload) {
  json = Json::object();
  platform::setIfPresent(json, "from", payload.from);
  platform::setIfPresent(json, "to", payload.to);
  platform::set(json, "reason", payload.reason);
}

void from_json(const Json& json, BranchChanged& payload) {
  platform::requireObject(json);
  // Both leaves are assigned even when absent, so a reused payload does not keep its old ones.
  payload.from = platform::optional<AgentEventID>(json, "from");
  payload.to = platform::optional<AgentEventID>(json, "to");
  payload.reason = platform::required<BranchChangeReason>(json, "reason");
}

}  // namespace brivel::agent
