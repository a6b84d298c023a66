/*
 * Fills the stream registry with the built-in providers, all sharing the caller's credential store
 * and HTTP client. The endpoints come from the route table, and the compile-time checks stop the
 * build when one of them differs from its provider's own default. Code Assist also gets a callable
 * that resolves a session from a credential store, because its token and project are looked up per
 * request.
 */
#include "app_runtime/models/register_built_in_stream_providers.hpp"

#include <string>

#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/codex/codex_provider.hpp"
#include "agent/provider/gemini/gemini_provider.hpp"
#include "agent/provider/gemini/google_cca_provider.hpp"
#include "agent/provider/responses/openai_responses_provider.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/provider/auth/google_code_assist_resolver.hpp"
#include "app_runtime/models/built_in_routes.hpp"

namespace brivel::runtime {

// The route table and the providers name the same vendor endpoints.
static_assert(BuiltInRoutes::kAnthropicBaseUrl == agent::AnthropicProvider::kDefaultBaseUrl);
static_assert(BuiltInRoutes::kGeminiBaseUrl == agent::GeminiProvider::kDefaultBaseUrl);
static_assert(BuiltInRoutes::kCodexBaseUrl == agent::CodexProvider::kDefaultBaseUrl);
static_assert(BuiltInRoutes::kCodeAssistBaseUrl == agent::GoogleCcaProvider::kDefaultBaseUrl);

void registerBuiltInStreamProviders(agent::StreamRegistry& registry,
                                    const std::shared_ptr<agent::AuthStorageProtocol>& auth,
                                    const std::shared_ptr<platform::HttpClient>& http,
                                    const agent::CLILoginSettings& cliLogins) {
  registry.registerProvider(std::make_shared<agent::OpenAIResponsesProvider>(auth, http));
  registry.registerProvider(std::make_shared<agent::AnthropicProvider>(
      auth, http, std::string(BuiltInRoutes::kAnthropicBaseUrl), "anthropic"));
  registry.registerProvider(std::make_shared<agent::GeminiProvider>(
      auth, http, std::string(BuiltInRoutes::kGeminiBaseUrl), "google"));
  // The empty text is the account id and "brivel" the originator; the base URL comes last here,
  // unlike in the calls above.
  registry.registerProvider(std::make_shared<agent::CodexProvider>(
      auth, http, "", "brivel", std::string(BuiltInRoutes::kCodexBaseUrl)));
  // The options are built once, during registration, and held by value in the closure, so it keeps
  // no reference to the `cliLogins` parameter. The resolving itself runs at each call, against the
  // store passed in.
  auto codeAssistSessions = [options = agent::GoogleCodeAssistResolver::defaultOptions(
                                 http, cliLogins)](agent::AuthStorageProtocol& store) {
    return agent::GoogleCodeAssistResolver::resolveSession(store, options);
  };
  registry.registerProvider(std::make_shared<agent::GoogleCcaProvider>(
      auth, http, std::move(codeAssistSessions), std::string(BuiltInRoutes::kCodeAssistBaseUrl)));
}

}  // namespace brivel::runtime
