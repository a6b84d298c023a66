/*
 * Builds an engine model by looking up the route first, so an unknown route throws before anything
 * is assembled. The spec found there and the catalogue entry fill separate fields, so neither
 * overrides the other.
 */
#include "app_runtime/models/model_resolver.hpp"

#include "app_runtime/models/resolver_error.hpp"

namespace brivel::runtime {

agent::Model ModelResolver::resolve(const std::string& modelId, const std::string& routeId,
                                    const std::optional<ModelCatalogEntry>& catalog,
                                    agent::ReasoningLevel /*reasoning*/) const {
  const auto found = routes.find(routeId);
  if (found == routes.end()) throw ResolverError::unknownRoute(routeId);
  // Refers into the route table without copying; the fields taken from it below are copied into
  // the returned model.
  const auto& spec = found->second;

  agent::Model model;
  model.id = modelId;
  model.name = catalog ? catalog->name : modelId;
  model.api = spec.api;
  model.provider = spec.authProvider;
  model.baseUrl = spec.baseUrl;
  model.reasoning = catalog ? catalog->supportsReasoning : false;
  model.input = catalog ? catalog->input : std::vector<std::string>{"text"};
  // A zero here means that no catalogue entry supplied a limit.
  model.contextWindow = catalog ? catalog->contextWindow : 0;
  model.maxTokens = catalog ? catalog->maxOutputTokens : 0;
  model.cost = catalog ? catalog->cost : agent::Model::Cost{};
  model.headers = spec.headers;
  model.promptCaching = spec.promptCaching;
  model.costReportedByServer = spec.costReportedByServer;
  return model;
}

}  // namespace brivel::runtime
