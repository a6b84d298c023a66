/*
 * Wraps the parent's provider in a lambda that asks it anew on each call and appends instruction
 * text fixed when the lambda was made.
 */
#include "agent/harness/sub_agent_system_prompt.hpp"

#include <utility>

#include "platform/unicode_text.hpp"

namespace brivel::agent {

SystemPromptProvider subAgentSystemPromptProvider(SystemPromptProvider parent,
                                                  const std::string& instructions) {
  // Trimmed once here rather than on every turn.
  const std::string trimmed(platform::trimWhitespace(instructions));
  // Both captures are owned, so the provider may outlive this function's arguments.
  return [parent = std::move(parent), trimmed](const SystemPromptContext& context) {
    auto prompt = parent ? parent(context) : std::string();
    if (trimmed.empty()) return prompt;
    return prompt + "\n\n---\n\n" + trimmed;
  };
}

}  // namespace brivel::agent
