#pragma once

#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_tool.hpp"

namespace brivel::agent {

/// Tool definitions with the JSON text a request body holds for them, written once. The
/// encoder hands the same one to every call of a session whose tools compare equal to them,
/// so that a step neither copies its tools nor writes them again. Immutable once shared.
struct AnthropicWrittenTools {
  std::vector<AnthropicTool> tools;
  std::string text;
};

}  // namespace brivel::agent
