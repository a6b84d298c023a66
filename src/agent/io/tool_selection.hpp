#pragma once

#include <string>
#include <vector>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The tools a set-tools command makes active, by name, in the order the model is offered
/// them. Repeated and empty names are kept as given; the harness skips unknown names.
struct ToolSelection {
  std::vector<std::string> activeToolNames{};

  /// Same names in the same order (canonically equivalent names are equal).
  friend bool operator==(const ToolSelection& left, const ToolSelection& right);
};

void to_json(Json& json, const ToolSelection& selection);
void from_json(const Json& json, ToolSelection& selection);

}  // namespace brivel::agent
