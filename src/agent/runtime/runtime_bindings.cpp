#include "agent/runtime/runtime_bindings.hpp"

#include <cassert>
#include <utility>

#include "agent/ai/stream_registry.hpp"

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

}  // namespace brivel::agent
