/*
 * Checks how a model id and a route id become a full model description. The built-in route table
 * supplies transport facts such as protocol, base URL, headers and prompt caching.
 * AgentSetup::resolveModel joins these with an optional catalogue entry, which supplies name,
 * limits and cost. A route id missing from the table ends in a ResolverError.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app_runtime/models/agent_setup.hpp"
#include "app_runtime/models/built_in_routes.hpp"
#include "app_runtime/models/resolver_error.hpp"

namespace brivel::runtime {
namespace {

using agent::ReasoningLevel;

TEST(BuiltInRoutes, HoldsExactlyTheSevenRoutes) {
  std::set<std::string> keys;
  for (const auto& [key, spec] : BuiltInRoutes::shared()) {
    keys.insert(key);
    EXPECT_EQ(spec.route, key);
    EXPECT_EQ(spec.authProvider, key);
  }
  // Comparing whole sets catches a missing route as well as an extra one.
  EXPECT_EQ(keys, (std::set<std::string>{"brivel", "anthropic", "openai", "google", "openrouter",
                                         "openai-codex", "google-code-assist"}));
  const auto& routes = BuiltInRoutes::shared();
  EXPECT_EQ(routes.at("openai").api, routes.at("openrouter").api);
  EXPECT_NE(routes.at("openai").baseUrl, routes.at("openrouter").baseUrl);
  EXPECT_EQ(routes.at("google-code-assist").baseUrl, BuiltInRoutes::kCodeAssistBaseUrl);
  EXPECT_EQ(routes.at("openai-codex").headers.size(), 2U);
  EXPECT_FALSE(routes.at("openai-codex").promptCaching);
}

TEST(AgentSetup, ResolvesTransportFromTheRouteAndDefaultsTheFacts) {
  // With no catalogue entry the name falls back to the id, and both token limits stay 0.
  const auto model = AgentSetup::resolveModel("m1", "brivel", std::nullopt, ReasoningLevel::high);
  EXPECT_EQ(model.id, "m1");
  EXPECT_EQ(model.name, "m1");
  EXPECT_EQ(model.api, "openai-responses");
  EXPECT_EQ(model.provider, "brivel");
  EXPECT_EQ(model.baseUrl, std::string(BuiltInRoutes::kHostedOrigin) + "/api/v1/ai");
  EXPECT_EQ(model.headers, (std::map<std::string, std::string>{
                               {"HTTP-Referer", std::string(BuiltInRoutes::kHostedOrigin)},
                               {"X-Title", "brivel"}}));
  EXPECT_EQ(model.promptCaching, "auto");
  EXPECT_TRUE(model.costReportedByServer);
  EXPECT_FALSE(model.reasoning);
  EXPECT_EQ(model.input, std::vector<std::string>{"text"});
  EXPECT_EQ(model.contextWindow, 0);
  EXPECT_EQ(model.maxTokens, 0);
  EXPECT_EQ(model.cost, agent::Model::Cost{});
  // The model above was resolved at high, this one at off. Equality shows that the requested level
  // leaves no trace on the model when no entry describes it.
  EXPECT_EQ(model, AgentSetup::resolveModel("m1", "brivel", std::nullopt, ReasoningLevel::off));

  const auto anthropic = AgentSetup::resolveModel("m1", "anthropic", std::nullopt, ReasoningLevel::off);
  EXPECT_EQ(anthropic.api, "anthropic-messages");
  EXPECT_EQ(anthropic.headers, (std::map<std::string, std::string>{}));
  EXPECT_FALSE(anthropic.promptCaching);
  EXPECT_FALSE(anthropic.costReportedByServer);
}

TEST(AgentSetup, CatalogueEntrySuppliesTheFactsAsGiven) {
  // The entry's own id differs from the requested one, and its name is empty. The id asked for
  // wins, while the empty name is kept instead of falling back to the id.
  const ModelCatalogEntry entry{"other", "", true, {"text", "image"}, 1000, 200, {1, 2, 3, 4}};
  const auto model = AgentSetup::resolveModel("m1", "openai", entry, ReasoningLevel::off);
  EXPECT_EQ(model.id, "m1");
  EXPECT_EQ(model.name, "");
  EXPECT_TRUE(model.reasoning);
  EXPECT_EQ(model.contextWindow, 1000);
  EXPECT_EQ(model.maxTokens, 200);
  EXPECT_EQ(model.cost, (agent::Model::Cost{1, 2, 3, 4}));
}

TEST(AgentSetup, UnknownRoutesFailWithTheirId) {
  // Route lookup is case-sensitive: "anthropic" resolves above, "Anthropic" does not.
  for (const std::string route : {"Anthropic", ""}) {
    SCOPED_TRACE(route);
    try {
      static_cast<void>(AgentSetup::resolveModel("m1", route, std::nullopt, ReasoningLevel::off));
      // Without this, a call that returned normally would let the test pass.
      ADD_FAILURE() << "resolved";
    } catch (const ResolverError& error) {
      EXPECT_EQ(error.kind(), ResolverError::Kind::unknownRoute);
      EXPECT_EQ(std::string(error.what()), "Unknown route: " + route);
    }
  }
  // An empty last argument makes even "brivel" fail, though the same call without it resolves.
  EXPECT_THROW(static_cast<void>(
                   AgentSetup::resolveModel("m1", "brivel", std::nullopt, ReasoningLevel::off, {})),
               ResolverError);
}

}  // namespace
}  // namespace brivel::runtime
