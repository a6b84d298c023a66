#include "agent/resources/turn_resource_resolver.hpp"

#include <iterator>
#include <utility>

#include "agent/resources/prompt_template_loader.hpp"
#include "agent/resources/skill_loader.hpp"

namespace brivel::agent {

TurnResourceResolver::TurnResourceResolver(std::string cwd, std::filesystem::path agentDir)
    : cwd_(std::move(cwd)), agentDir_(std::move(agentDir)) {}

AgentHarnessResources TurnResourceResolver::resolve() {
  const auto gitRoot = gitRoots_.resolve(cwd_);
  auto skills = loadSkillsWithDiagnostics(cwd_, agentDir_, gitRoot);
  auto templates = loadPromptTemplatesWithDiagnostics(cwd_, agentDir_, gitRoot);
  AgentHarnessResources resources;
  resources.skills = std::move(skills.skills);
  resources.promptTemplates = std::move(templates.promptTemplates);
  resources.diagnostics = std::move(skills.diagnostics);
  resources.diagnostics.insert(resources.diagnostics.end(),
                               std::make_move_iterator(templates.diagnostics.begin()),
                               std::make_move_iterator(templates.diagnostics.end()));
  return resources;
}

}  // namespace brivel::agent
