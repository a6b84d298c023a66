#pragma once

#include <string>
#include <vector>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the durable `toolsChanged` event: the names of the active tools, exactly as
/// the change requested them (order, repeats and unknown names kept).
struct ToolsChanged {
  std::vector<std::string> activeToolNames;

  friend bool operator==(const ToolsChanged& left, const ToolsChanged& right);
};

void to_json(Json& json, const ToolsChanged& payload);
void from_json(const Json& json, ToolsChanged& payload);

}  // namespace brivel::agent
