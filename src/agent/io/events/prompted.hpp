#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/io/turn_id.hpp"
#include "agent/messages/agent_content.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the durable `prompted` event: a user message entered the running turn. A plain
/// value; nothing checks that the ids or the content are non-empty.
struct Prompted {
  TurnID turnId;
  /// The user message's id; an absent id differs from an empty one.
  std::optional<std::string> messageId;
  /// The message's items in order; may be empty.
  std::vector<AgentContent> content;

  friend bool operator==(const Prompted& left, const Prompted& right);
};

void to_json(Json& json, const Prompted& payload);
void from_json(const Json& json, Prompted& payload);

}  // namespace brivel::agent
