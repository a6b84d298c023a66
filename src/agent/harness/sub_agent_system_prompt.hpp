#pragma once

#include <string>

#include "agent/resources/system_prompt_provider.hpp"

namespace brivel::agent {

/// The system-prompt provider of a sub-agent: the parent's prompt, then "\n\n---\n\n" and the
/// instructions trimmed of surrounding Unicode white space (a no-break or ideographic
/// space as much as an ASCII blank); the parent's prompt alone when the
/// instructions are blank. An absent parent provider counts as an empty prompt.
[[nodiscard]] SystemPromptProvider subAgentSystemPromptProvider(SystemPromptProvider parent,
                                                                const std::string& instructions);

}  // namespace brivel::agent
