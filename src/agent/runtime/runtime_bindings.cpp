/*
 * Turns the shared services into the callables a turn runs on: one streams a model request, one
 * resolves skills and prompt templates, one writes the system prompt. Each captures shared
 * pointers rather than the bundle, so it may outlive it. The prompt takes its skills from the
 * turn's context, but its base prompt and context files from the loader's snapshot.
 */
#include "agent/runtime/runtime_bindings.hpp"

#include <cassert>
#include <utility>

#include "agent/ai/stream_registry.hpp"
#include "agent/env/execution_env.hpp"
#include "agent/resources/resource_loader.hpp"
#include "agent/resources/system_prompt.hpp"
#include "agent/resources/turn_resource_resolver.hpp"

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
  // Tests the members, since the parameters have been moved from by now. An empty cwd passes, and
  // a build with NDEBUG checks nothing.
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
  // Shared by the provider's copies, so they all keep the one remembered work-tree top.
  auto resolver = std::make_shared<TurnResourceResolver>(cwd_, agentDir_);
  // std::function needs a copyable callable and the resolver holds a mutex, hence the shared
  // pointer.
  return
      [resolver = std::move(resolver)](const AgentHarnessContext&) { return resolver->resolve(); };
}

SystemPromptProvider RuntimeBindings::makeSystemPromptProvider(
    std::shared_ptr<const ResourceLoader> resourceLoader) {
  return [loader = std::move(resourceLoader)](const SystemPromptContext& context) {
    // A local copy, so the moves below leave the loader's own state whole for the next turn.
    auto snapshot = loader->current();
    SystemPromptConfig config;
    config.basePrompt = std::move(snapshot.systemPrompt);
    config.cwd = context.env->cwd();
    config.contextFiles = std::move(snapshot.contextFiles);
    config.appendSystemPrompt = std::move(snapshot.appendSystemPrompt);
    config.tools = context.activeTools;
    config.skills = context.resources.skills;
    // This overload reads the environment at each call, so the date is that of the turn.
    return SystemPrompt::build(config);
  };
}

}  // namespace brivel::agent
