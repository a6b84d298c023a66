/*
 * Checks which base URL SessionModels resolves for a model selection when a customEndpoint
 * callback may supply a stored one. The callback is asked by provider name, and its answer either
 * replaces the route's own base or makes resolve throw a ResolverError.
 */
#include "app_runtime/sessions/session_models.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app_runtime/models/resolver_error.hpp"

namespace brivel::runtime {
namespace {

TEST(SessionModels, AStoredEndpointReplacesTheRouteBaseOnlyWhereAKeyMaySafelyGo) {
  const struct {
    std::optional<std::string> stored;
    std::optional<std::string> baseUrl;  // none: refused
  } cases[] = {
      {std::nullopt, std::string(BuiltInRoutes::kAnthropicBaseUrl)},
      {"", std::string(BuiltInRoutes::kAnthropicBaseUrl)},
      {"https://gateway.example/v1//", "https://gateway.example/v1"},
      {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1"},
      {"http://localhost:9/v1", "http://localhost:9/v1"},
      {"http://gateway.example/v1", std::nullopt},
      {"ftp://gateway.example/v1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    SessionModels models;
    std::string askedFor;
    models.customEndpoint = [&](const std::string& provider) {
      askedFor = provider;
      return c.stored;
    };
    const ModelSelection selection{"claude-test", "anthropic"};
    if (!c.baseUrl) {
      try {
        (void)models.resolve(selection, agent::ReasoningLevel::off);
        ADD_FAILURE() << "an unsafe endpoint was taken";
      } catch (const ResolverError& error) {
        EXPECT_EQ(error.kind(), ResolverError::Kind::unsafeEndpoint);
        // Both refused endpoints contain "gateway", so this proves that the message doesn't repeat
        // the stored address.
        EXPECT_EQ(std::string(error.what()).find("gateway"), std::string::npos);
      }
      continue;
    }
    EXPECT_EQ(models.resolve(selection, agent::ReasoningLevel::off).baseUrl, *c.baseUrl);
    EXPECT_EQ(askedFor, "anthropic");
  }
}

TEST(SessionModels, TheHostedRouteKeepsItsOwnBase) {
  SessionModels models;
  models.customEndpoint = [](const std::string& provider) -> std::optional<std::string> {
    // Only "anthropic" has a stored endpoint, so the hosted provider must not pick up one that
    // belongs to another provider.
    return provider == "anthropic" ? std::optional<std::string>("https://gateway.example")
                                   : std::nullopt;
  };
  EXPECT_EQ(models.resolve({"m", "brivel"}, agent::ReasoningLevel::off).baseUrl,
            std::string(BuiltInRoutes::kHostedOrigin) + "/api/v1/ai");
}

}  // namespace
}  // namespace brivel::runtime
