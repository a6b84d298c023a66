#include "agent/resources/turn_resource_resolver.hpp"

#include <iterator>
#include <system_error>
#include <utility>

#include "agent/config/paths.hpp"
#include "agent/resources/prompt_template_loader.hpp"
#include "agent/resources/skill_loader.hpp"

namespace brivel::agent {

TurnResourceResolver::TurnResourceResolver(std::string cwd, std::filesystem::path agentDir)
    : cwd_(std::move(cwd)), agentDir_(std::move(agentDir)) {}

std::vector<std::string> TurnResourceResolver::foldersLookedIn() const {
  std::vector<std::string> folders{Paths::cwdPromptsDir(cwd_).string(),
                                   Paths::skillsDir(agentDir_).string(),
                                   Paths::globalPromptsDir(agentDir_).string()};
  // Every level up to "/" rather than to the work tree's top: a superset costs a few failed
  // stats and cannot miss a level the skills loader walks, whichever way it resolves links.
  std::error_code error;
  auto level = std::filesystem::weakly_canonical(std::filesystem::absolute(cwd_, error), error);
  if (error) level = std::filesystem::absolute(cwd_, error).lexically_normal();
  for (;;) {
    folders.push_back(Paths::cwdAgentsSkillsDir(level).string());
    folders.push_back(Paths::cwdSkillsDir(level).string());
    if (!level.has_relative_path() || level.parent_path() == level) break;
    level = level.parent_path();
  }
  return folders;
}

AgentHarnessResources TurnResourceResolver::load(const std::string& gitRoot) const {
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

AgentHarnessResources TurnResourceResolver::resolve() {
  auto gitRoot = gitRoots_.resolve(cwd_);
  // Taken before the files are read: a change made while they are read shows at the next call.
  auto stamp = ResourceTreeStamp::of(foldersLookedIn());
  {
    const std::scoped_lock lock(mutex_);
    if (remembered_ && remembered_->gitRoot == gitRoot && remembered_->stamp == stamp) {
      return remembered_->resources;
    }
  }
  auto resources = load(gitRoot);
  if (!stamp.hasRecentChange()) {
    const std::scoped_lock lock(mutex_);
    remembered_ = Remembered{std::move(gitRoot), std::move(stamp), resources};
  }
  return resources;
}

}  // namespace brivel::agent
