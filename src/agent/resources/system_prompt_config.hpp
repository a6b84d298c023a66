#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/loop/agent_tool.hpp"
#include "agent/resources/context_file.hpp"
#include "agent/resources/skill.hpp"

namespace brivel::agent {

/// The inputs of one system prompt. A plain value.
struct SystemPromptConfig {
  /// Replaces the default base prompt when it holds more than white space.
  std::optional<std::string> basePrompt{};
  /// Printed in the environment block.
  std::string cwd;
  std::vector<ContextFile> contextFiles{};
  std::optional<std::string> persona{};
  /// Each its own section after the project context.
  std::vector<std::string> appendSystemPrompt{};
  /// Each its own section after the persona.
  std::vector<std::string> extraSections{};
  /// The active tools, in order.
  std::vector<std::shared_ptr<const AgentTool>> tools;
  /// The skills on offer; listed only while a tool named "read" is active.
  std::vector<Skill> skills;
};

}  // namespace brivel::agent
