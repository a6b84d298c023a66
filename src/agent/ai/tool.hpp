#pragma once

#include <string>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// One tool definition offered to the model in a request: what the provider is told of an
/// AgentTool. A plain value with no JSON form of its own; each provider writes it its way.
struct Tool {
  std::string name;
  std::string description;
  /// The JSON Schema object of the tool's arguments.
  JSONValue parameters;

  /// Texts by canonical equivalence, parameters by JSON value.
  friend bool operator==(const Tool& left, const Tool& right);
};

}  // namespace brivel::agent
