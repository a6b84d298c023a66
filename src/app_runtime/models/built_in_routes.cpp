/*
 * Builds the table of routes for model requests and hands out one shared copy. One local helper
 * fills a RouteSpec from a row's values, and another files it under the spec's own route id, so
 * key and spec cannot disagree.
 */
#include "app_runtime/models/built_in_routes.hpp"

namespace brivel::runtime {
namespace {

// The two routes whose server reports cost also identify the app to it.
std::map<std::string, std::string> hostedAttributionHeaders() {
  return {{"HTTP-Referer", std::string(BuiltInRoutes::kHostedOrigin)}, {"X-Title", "brivel"}};
}

std::map<std::string, agent::RouteSpec> makeBuiltInRoutes() {
  const auto row = [](std::string route, std::string_view api, std::string baseUrl,
                      std::map<std::string, std::string> headers,
                      std::optional<std::string> promptCaching, bool costReportedByServer) {
    agent::RouteSpec spec;
    spec.route = route;
    spec.api = std::string(api);
    spec.baseUrl = std::move(baseUrl);
    // The route id doubles as the auth provider, so a row has no separate value to keep in step.
    spec.authProvider = route;
    spec.headers = std::move(headers);
    spec.promptCaching = std::move(promptCaching);
    spec.costReportedByServer = costReportedByServer;
    return spec;
  };
  std::map<std::string, agent::RouteSpec> routes;
  const auto insert = [&](agent::RouteSpec spec) {
    // The key is a copy because the stored spec must keep its route; moving the string out of the
    // spec would leave that field unspecified.
    auto key = spec.route;
    // A repeated route id would replace the earlier row without notice, so each row needs its own.
    routes.insert_or_assign(std::move(key), std::move(spec));
  };
  insert(row("brivel", "openai-responses", std::string(BuiltInRoutes::kHostedOrigin) + "/api/v1/ai",
             hostedAttributionHeaders(), "auto", true));
  insert(row("anthropic", "anthropic-messages", std::string(BuiltInRoutes::kAnthropicBaseUrl), {},
             std::nullopt, false));
  insert(row("openai", "openai-responses", std::string(BuiltInRoutes::kOpenAIBaseUrl), {},
             std::nullopt, false));
  insert(row("google", "google-generative-ai", std::string(BuiltInRoutes::kGeminiBaseUrl), {},
             std::nullopt, false));
  insert(row("openrouter", "openai-responses", std::string(BuiltInRoutes::kOpenRouterBaseUrl),
             hostedAttributionHeaders(), "auto", true));
  insert(row("openai-codex", "openai-codex-responses", std::string(BuiltInRoutes::kCodexBaseUrl),
             {{"originator", "brivel"}, {"OpenAI-Beta", "responses=experimental"}}, std::nullopt,
             false));
  insert(row("google-code-assist", "google-cca", std::string(BuiltInRoutes::kCodeAssistBaseUrl), {},
             std::nullopt, false));
  return routes;
}

}  // namespace

const std::map<std::string, agent::RouteSpec>& BuiltInRoutes::shared() {
  // A function-local static is initialised once even if several threads arrive together, and the
  // reference returned stays valid until static destruction at program exit.
  static const auto routes = makeBuiltInRoutes();
  return routes;
}

}  // namespace brivel::runtime
