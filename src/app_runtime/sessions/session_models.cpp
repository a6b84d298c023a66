/*
 * Turns a model id and route into the model a request uses, combining catalogue facts, the route
 * table and an optional custom endpoint. The default model and provider references both go through
 * the same resolving step, so the endpoint check applies to them too. The catalogue lookup it
 * consults can be built here from a models cache file, with per-token prices converted to prices
 * per million.
 */
#include "app_runtime/sessions/session_models.hpp"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "app_runtime/accounts/endpoint_url.hpp"
#include "app_runtime/models/agent_setup.hpp"
#include "app_runtime/models/models_cache_file.hpp"
#include "app_runtime/models/resolver_error.hpp"

namespace brivel::runtime {
namespace {

constexpr double kTokensPerMillion = 1'000'000.0;

// The whole text must be a finite, non-negative number: "0.000003" gives 3, while "0.5x" stops the
// parse before the end and gives 0, as do missing and empty texts.
double pricePerMillion(const std::optional<std::string>& perToken) {
  if (!perToken || perToken->empty()) return 0;
  char* end = nullptr;
  const double value = std::strtod(perToken->c_str(), &end);
  if (end != perToken->c_str() + perToken->size() || !std::isfinite(value) || value < 0) return 0;
  return value * kTokensPerMillion;
}

}  // namespace

agent::Model SessionModels::resolve(const ModelSelection& selection,
                                    agent::ReasoningLevel reasoning) const {
  // With no lookup set, every model counts as unlisted.
  const auto facts = catalogEntry ? catalogEntry(selection.id) : std::nullopt;
  auto model = AgentSetup::resolveModel(selection.id, selection.route, facts, reasoning, routes);
  // A model the catalogue no longer lists (an earlier refresh did) says nothing of its
  // reasoning. A level chosen for it was offered while it was listed, and the composer still
  // shows it: the request carries it, rather than quietly going without.
  if (!facts && reasoning != agent::ReasoningLevel::off) model.reasoning = true;
  const auto spec = routes.find(selection.route);
  // The model keeps the base URL it was resolved with unless its route is in the table and that
  // route's provider has a non-empty endpoint.
  if (!customEndpoint || spec == routes.end()) return model;
  auto endpoint = customEndpoint(spec->second.authProvider);
  if (!endpoint || endpoint->empty()) return model;
  // The stored text was checked when it was saved; it is checked again because the request
  // carries the key and the credential store can be changed behind the app's back.
  const auto parsed = parseEndpointURL(*endpoint);
  // Throws instead of returning the model without the endpoint, so a refused endpoint is reported
  // and not silently ignored.
  if (!parsed || !parsed->isSafeForCredentials()) {
    throw ResolverError::unsafeEndpoint(selection.route);
  }
  while (endpoint->ends_with('/')) endpoint->pop_back();
  // Trailing slashes are gone by now: a text ending in "/v1//" ends in "/v1".
  model.baseUrl = std::move(*endpoint);
  return model;
}

agent::Model SessionModels::fallback() const {
  if (defaultModel) {
    // A default with an empty id, or one whose route has left the table, is passed over for the
    // built-in pair.
    if (const auto chosen = defaultModel(); chosen && !chosen->id.empty() &&
                                            routes.contains(chosen->route)) {
      return resolve(*chosen, agent::ReasoningLevel::off);
    }
  }
  return resolve(ModelSelection{kFallbackModelId, kFallbackRouteId}, agent::ReasoningLevel::off);
}

std::optional<agent::Model> SessionModels::resolveReference(const std::string& provider,
                                                           const std::string& modelId) const {
  // A route named like the provider wins over other routes of that provider, but only if it also
  // authenticates with it; otherwise the first matching route in table order is taken.
  const auto named = routes.find(provider);
  if (named != routes.end() && named->second.authProvider == provider) {
    return resolve(ModelSelection{modelId, provider}, agent::ReasoningLevel::off);
  }
  for (const auto& [routeId, spec] : routes) {
    if (spec.authProvider == provider) {
      return resolve(ModelSelection{modelId, routeId}, agent::ReasoningLevel::off);
    }
  }
  return std::nullopt;
}

ModelCatalogEntry catalogEntryOf(const ModelsCacheEntry& entry) {
  ModelCatalogEntry facts;
  facts.id = entry.id;
  facts.name = entry.name;
  facts.supportsReasoning = !entry.reasoning.empty();
  facts.input = entry.input;
  facts.contextWindow = entry.contextWindow;
  facts.maxOutputTokens = entry.maxOutputTokens;
  // Without pricing the costs keep their initial values.
  if (entry.pricing) {
    facts.cost.input = pricePerMillion(entry.pricing->input);
    facts.cost.output = pricePerMillion(entry.pricing->output);
    facts.cost.cacheRead = pricePerMillion(entry.pricing->inputCacheRead);
    facts.cost.cacheWrite = pricePerMillion(entry.pricing->inputCacheWrite);
  }
  return facts;
}

SessionModels::CatalogLookup catalogLookupOf(const ModelsCacheFile& file) {
  // Shared by all copies of the returned function, so the map outlives `file`; later changes to
  // the file's contents need a new lookup.
  auto entries = std::make_shared<std::map<std::string, ModelCatalogEntry>>();
  for (const auto& [sourceName, source] : file.sources) {
    // When several sources list the same id, the first one visited wins, as try_emplace leaves an
    // existing entry alone.
    for (const auto& entry : source.models) entries->try_emplace(entry.id, catalogEntryOf(entry));
  }
  return [entries](const std::string& id) -> std::optional<ModelCatalogEntry> {
    const auto found = entries->find(id);
    if (found == entries->end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace brivel::runtime
