#pragma once

#include <functional>
#include <string>

#include "agent/resources/system_prompt_context.hpp"

namespace brivel::agent {

/// Writes the system prompt of a turn from its context. Called by the harness each time it
/// prepares a turn, from the harness's own thread; it does not throw.
using SystemPromptProvider = std::function<std::string(const SystemPromptContext& context)>;

}  // namespace brivel::agent
