#include "agent/harness/sub_agent_system_prompt.hpp"

#include <utility>

namespace brivel::agent {

SystemPromptProvider subAgentSystemPromptProvider(SystemPromptProvider parent,
                                                  const std::string& instructions) {
  constexpr auto kBlanks = " \t\n\r\f\v";
  // Trimmed once here rather than on every turn.
  const auto first = instructions.find_first_not_of(kBlanks);
  const auto trimmed =
      first == std::string::npos
          ? std::string()
          : instructions.substr(first, instructions.find_last_not_of(kBlanks) - first + 1);
  return [parent = std::move(parent), trimmed](const SystemPromptContext& context) {
    auto prompt = parent ? parent(context) : std::string();
    if (trimmed.empty()) return prompt;
    return prompt + "\n\n---\n\n" + trimmed;
  };
}

}  // namespace brivel::agent
