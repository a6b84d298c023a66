#pragma once

#include <optional>
#include <string>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One tool the model may call: name, optional description and the JSON schema of its input.
/// A plain value.
struct AnthropicTool {
  std::string name;
  std::optional<std::string> description{};
  JSONValue inputSchema{};

  bool operator==(const AnthropicTool&) const = default;
};

void to_json(Json& json, const AnthropicTool& tool);
void from_json(const Json& json, AnthropicTool& tool);

}  // namespace brivel::agent
