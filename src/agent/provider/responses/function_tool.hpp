#pragma once

#include <optional>
#include <string>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One tool offered to a Responses model; its "type" is always "function". Written only; a
/// plain value.
struct FunctionTool {
  std::string name;
  std::optional<std::string> description;
  /// The JSON schema of the arguments, written as a nested value.
  JSONValue parameters;
  std::optional<bool> strict;

  bool operator==(const FunctionTool&) const = default;
};

/// {"type":"function","name"[,"description"],"parameters"[,"strict"]}.
void to_json(Json& json, const FunctionTool& tool);

}  // namespace brivel::agent
