/*
 * Checks that registering the built-in stream providers gives every built-in route something to
 * stream through. Providers are keyed by a model's api, not by its route, so routes speaking the
 * same protocol share one. The registry is filled once with storage that holds no keys, then
 * queried by api and finally asked to stream a model it cannot serve.
 */
#include "app_runtime/models/register_built_in_stream_providers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/context.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/errors/agent_error.hpp"
#include "app_runtime/models/agent_setup.hpp"
#include "platform/http/curl_http_client.hpp"

namespace brivel::runtime {
namespace {

// Reports no key for any provider and drops keys it is given, so registration has to succeed
// without credentials.
class NoKeysAuthStorage final : public agent::AuthStorageProtocol {
 public:
  std::optional<std::string> getApiKey(const std::string&) override { return std::nullopt; }
  void setRuntimeApiKey(std::string, const std::string&) override {}
};

void registerInto(agent::StreamRegistry& registry) {
  registerBuiltInStreamProviders(registry, std::make_shared<NoKeysAuthStorage>(),
                                 std::make_shared<platform::CurlHttpClient>(),
                                 agent::CLILoginSettings{});
}

TEST(RegisterBuiltInStreamProviders, RegistersOneProviderPerRouteProtocol) {
  const auto registry = std::make_shared<agent::StreamRegistry>();
  registerInto(*registry);
  // Registering again must leave the same set of apis.
  registerInto(*registry);
  const std::set<std::string> expected{"anthropic-messages", "google-cca", "google-generative-ai",
                                       "openai-codex-responses", "openai-responses"};
  EXPECT_EQ(registry->registeredApis(), expected);
  // Seven routes need only five providers, since brivel, openai and openrouter all use
  // openai-responses.
  for (const auto& [route, spec] : BuiltInRoutes::shared()) {
    SCOPED_TRACE(route);
    EXPECT_NE(registry->provider(spec.api), nullptr);
  }
  const auto openRouter =
      AgentSetup::resolveModel("m", "openrouter", std::nullopt, agent::ReasoningLevel::off);
  const auto hosted =
      AgentSetup::resolveModel("m", "brivel", std::nullopt, agent::ReasoningLevel::off);
  // Compares the provider pointers, so both routes must reach the same object, not two alike.
  EXPECT_EQ(registry->provider(openRouter.api), registry->provider(hosted.api));

  agent::Model unknown;
  unknown.api = "nope";
  try {
    // The api is looked up before anything is streamed, so an empty context is enough here.
    static_cast<void>(registry->stream(unknown, agent::Context{}, agent::StreamOptions{}));
    ADD_FAILURE() << "streamed";
  } catch (const agent::AgentError& error) {
    // The message lists the registered apis in sorted order, and the search allows other text
    // around it.
    EXPECT_NE(std::string(error.what())
                  .find("No StreamProvider registered for api: nope. Registered: "
                        "anthropic-messages, google-cca, google-generative-ai, "
                        "openai-codex-responses, openai-responses"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace brivel::runtime
