/*
 * Converts the reason a turn ended to and from JSON, keyed by case name; only a failure carries a
 * payload.
 */
#include "agent/io/events/turn_end_reason.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// The writer indexes this array with which(), so the order must match that enum's values: value 3
// gives "failed". Reordering it would write wrong names.
constexpr std::array<std::string_view, 4> kTurnEndReasonCaseNames = {"completed", "aborted",
                                                                     "interrupted", "failed"};

}  // namespace

void to_json(Json& json, const TurnEndReason& reason) {
  const auto name = kTurnEndReasonCaseNames[static_cast<std::size_t>(reason.which())];
  // A non-null failure marks the one case with a payload; the others are written by name alone.
  if (const auto* failure = reason.failureIf()) {
    json = platform::encodePayload(name, *failure);
    return;
  }
  json = platform::encodeCaseKeyed(name);
}

void from_json(const Json& json, TurnEndReason& reason) {
  const auto member = platform::decodeCaseKeyed(json, kTurnEndReasonCaseNames);
  if (member.name == "completed") {
    reason = TurnEndReason::completed();
  } else if (member.name == "aborted") {
    reason = TurnEndReason::aborted();
  } else if (member.name == "interrupted") {
    reason = TurnEndReason::interrupted();
  } else {
    // The one name left is "failed", whose payload is required.
    reason = TurnEndReason::failed(platform::requiredPayload<AgentFailure>(member));
  }
}

}  // namespace brivel::agent
