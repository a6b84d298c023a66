/*
 * Codes a retry target as a case-keyed value: a turn or an event carries its identifier as
 * payload, the last user turn carries none.
 */
#include "agent/io/retry_target.hpp"

#include <array>
#include <string_view>

#include "platform/json_coding.hpp"

namespace brivel::agent {

namespace {

// Declaration order of RetryTarget::Kind.
constexpr std::array<std::string_view, 3> kTargetCases = {"lastUserTurn", "turn", "event"};

}  // namespace

void to_json(Json& json, const RetryTarget& target) {
  if (const auto* turn = target.turnIf()) {
    json = platform::encodePayload("turn", *turn);
    return;
  }
  if (const auto* event = target.eventIf()) {
    json = platform::encodePayload("event", *event);
    return;
  }
  json = platform::encodeCaseKeyed("lastUserTurn");
}

void from_json(const Json& json, RetryTarget& target) {
  const auto member = platform::decodeCaseKeyed(json, kTargetCases);
  if (member.name == "turn") {
    target = RetryTarget::turn(platform::requiredPayload<TurnID>(member));
  } else if (member.name == "event") {
    target = RetryTarget::event(platform::requiredPayload<AgentEventID>(member));
  } else {
    // Relies on decodeCaseKeyed letting through only the names in kTargetCases. A name added to
    // that table needs its own branch, or it would be read as the last user turn.
    target = RetryTarget::lastUserTurn();
  }
}

}  // namespace brivel::agent
