#pragma once

#include <string>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// The one-line label of a sub-agent's tool call, shown as the status of the Agent call that
/// runs it: "$ make test", "Reading main.c", "Using grep".
[[nodiscard]] std::string subAgentActionLabel(const std::string& toolName, const JSONValue& args);
/// The last component of the arguments' "path" (one trailing "/" dropped), or "...".
[[nodiscard]] std::string pathBasenameFromArgs(const JSONValue& args);

}  // namespace brivel::agent
