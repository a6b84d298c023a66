#include "agent/runtime/runtime_bindings.hpp"

#include <cassert>
#include <utility>

#include "agent/ai/stream_registry.hpp"
#include "agent/env/execution_env.hpp"
#include "agent/resources/prompt_template_loader.hpp"
#include "agent/resources/resource_loader.hpp"
#include "agent/resources/skill_loader.hpp"
#include "agent/resources/system_prompt.hpp"

namespace brivel::agent {

RuntimeBindings::RuntimeBindings(std::shared_ptr<StreamRegistry> registry, ToolFactory makeTools,
                                 std::shared_ptr<ExecutionEnv> env,
                                 std::shared_ptr<AuthStorageProtocol> authStorage,
                                 std::shared_ptr<SessionLibrary> sessionLibrary,
                                 std::filesystem::path agentDir, std::string cwd)
    : registry_(std::move(registry)),
      makeTools_(std::move(makeTools)),
      env_(std::move(env)),
      authStorage_(std::move(authStorage)),
      sessionLibrary_(std::move(sessionLibrary)),
      agentDir_(std::move(agentDir)),
      cwd_(std::move(cwd)) {
  assert(registry_ && makeTools_ && env_ && authStorage_ && sessionLibrary_ &&
         "every service of the bundle is required");
}

StreamFn RuntimeBindings::streamFn() const {
  // The registry is looked up on every call, so providers registered later are found.
  return [registry = registry_](const Model& model, const Context& context,
                                const StreamOptions& options) {
    return registry->stream(model, context, options);
  };
}

RuntimeBindings::ResourcesProvider RuntimeBindings::makeResourcesProvider() const {
  return [cwd = cwd_, agentDir = agentDir_](const AgentHarnessContext&) {
    auto skills = loadSkillsWithDiagnostics(cwd, agentDir);
    auto templates = loadPromptTemplatesWithDiagnostics(cwd, agentDir);
    AgentHarnessResources resources;
    resources.skills = std::move(skills.skills);
    resources.promptTemplates = std::move(templates.promptTemplates);
    resources.diagnostics = std::move(skills.diagnostics);
    resources.diagnostics.insert(resources.diagnostics.end(),
                                 std::make_move_iterator(templates.diagnostics.begin()),
                                 std::make_move_iterator(templates.diagnostics.end()));
    return resources;
  };
}

SystemPromptProvider RuntimeBindings::makeSystemPromptProvider(
    std::shared_ptr<const ResourceLoader> resourceLoader) {
  return [loader = std::move(resourceLoader)](const SystemPromptContext& context) {
    auto snapshot = loader->current();
    SystemPromptConfig config;
    config.basePrompt = std::move(snapshot.systemPrompt);
    config.cwd = context.env->cwd();
    config.contextFiles = std::move(snapshot.contextFiles);
    config.appendSystemPrompt = std::move(snapshot.appendSystemPrompt);
    config.tools = context.activeTools;
    config.skills = context.resources.skills;
    return SystemPrompt::build(config);
  };
}

}  // namespace brivel::agent
