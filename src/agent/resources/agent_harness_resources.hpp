#pragma once

#include <vector>

#include "agent/io/resource_diagnostic.hpp"
#include "agent/resources/context_file.hpp"
#include "agent/resources/prompt_template.hpp"
#include "agent/resources/skill.hpp"

namespace brivel::agent {

/// The resources resolved for one turn: skills, prompt templates, project context files and
/// the problems met while loading them. Made afresh for every turn by the harness's resources
/// provider; a plain value that only travels in memory.
struct AgentHarnessResources {
  std::vector<Skill> skills{};
  std::vector<PromptTemplate> promptTemplates{};
  std::vector<ContextFile> contextFiles{};
  std::vector<ResourceDiagnostic> diagnostics{};
};

}  // namespace brivel::agent
