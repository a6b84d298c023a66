/*
 * Fills a name-sorted map in the constructor and answers lookups from it; insertion order alone
 * settles which tool keeps a shared name.
 */
#include "agent/harness/harness_tool_registry.hpp"

namespace brivel::agent {

HarnessToolRegistry::HarnessToolRegistry(
    const std::vector<std::shared_ptr<AgentExtension>>& extensions,
    const std::vector<std::shared_ptr<const AgentTool>>& baseTools) {
  for (const auto& extension : extensions) {
    for (const auto& tool : extension->tools()) add(tool);
  }
  for (const auto& tool : baseTools) add(tool);
}

void HarnessToolRegistry::add(const std::shared_ptr<const AgentTool>& tool) {
  // Null tools are dropped here, so lookups need no null check. A plain insert would keep the
  // first tool of a name instead of the last.
  if (tool) tools_.insert_or_assign(tool->name(), tool);
}

std::vector<std::string> HarnessToolRegistry::names() const {
  std::vector<std::string> names;
  names.reserve(tools_.size());
  for (const auto& [name, tool] : tools_) names.push_back(name);
  return names;
}

std::vector<std::shared_ptr<const AgentTool>> HarnessToolRegistry::toolsNamed(
    const std::vector<std::string>& names) const {
  std::vector<std::shared_ptr<const AgentTool>> tools;
  // A name listed twice yields its tool twice.
  for (const auto& name : names) {
    if (const auto found = tools_.find(name); found != tools_.end()) tools.push_back(found->second);
  }
  return tools;
}

}  // namespace brivel::agent
