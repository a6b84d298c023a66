#include "app_runtime/models/register_built_in_stream_providers.hpp"

#include <string>

#include "agent/ai/anthropic/anthropic_provider.hpp"
#include "agent/ai/stream_registry.hpp"
#include "app_runtime/models/built_in_routes.hpp"

namespace brivel::runtime {

void registerBuiltInStreamProviders(agent::StreamRegistry& registry,
                                    const std::shared_ptr<agent::AuthStorageProtocol>& auth,
                                    const std::shared_ptr<platform::HttpClient>& http) {
  // FIXME: the Responses, Gemini, Codex and Code Assist providers join here once the engine
  // has them; until then models on their routes fail with the registry's "no provider" error.
  registry.registerProvider(std::make_shared<agent::AnthropicProvider>(
      auth, http, std::string(BuiltInRoutes::kAnthropicBaseUrl), "anthropic"));
}

}  // namespace brivel::runtime
