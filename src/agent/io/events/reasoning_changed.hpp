#pragma once

#include "agent/messages/reasoning_level.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the durable `reasoningChanged` event: the reasoning level now in force.
struct ReasoningChanged {
  ReasoningLevel level = ReasoningLevel::off;

  bool operator==(const ReasoningChanged&) const = default;
};

void to_json(Json& json, const ReasoningChanged& payload);
void from_json(const Json& json, ReasoningChanged& payload);

}  // namespace brivel::agent
