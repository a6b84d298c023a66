#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/resources/skill.hpp"
#include "agent/resources/system_prompt_config.hpp"
#include "agent/resources/system_prompt_environment.hpp"
#include "agent/resources/system_prompt_provider.hpp"

namespace brivel::agent {

/// Assembles the system prompt of a turn from the base prompt, the tools and their guidelines,
/// project context, appended texts, the skills on offer and the environment. Stateless; every
/// function may run on any thread.
class SystemPrompt {
 public:
  SystemPrompt() = delete;

  static constexpr std::string_view defaultBasePrompt =
      "You are Brivel, an AI assistant that works on the user's computer.\n\nYou help users "
      "accomplish tasks by reading and editing files, running shell commands, writing code, and "
      "reasoning through problems. Be direct and concise. When a task is ambiguous, ask one "
      "clarifying question rather than guessing. Prefer making targeted changes over rewriting "
      "large sections of code. When you encounter an error, explain what went wrong and what you "
      "are doing to fix it.";

  /// The sections of `config` that are not empty, joined by empty lines, ending with the
  /// environment block of this process now.
  [[nodiscard]] static std::string build(const SystemPromptConfig& config);
  /// The same with a given environment.
  [[nodiscard]] static std::string build(const SystemPromptConfig& config,
                                         const SystemPromptEnvironment& environment);

  /// A provider that reads everything from its context: the base (kept untrimmed), the
  /// guidelines, the context files, the skills and the environment.
  [[nodiscard]] static SystemPromptProvider makeDefaultProvider(
      const std::optional<std::string>& basePrompt);

  /// The block that lists the skills the model may load; empty when none is listed.
  [[nodiscard]] static std::string formatSkillsForSystemPrompt(const std::vector<Skill>& skills);
};

}  // namespace brivel::agent
