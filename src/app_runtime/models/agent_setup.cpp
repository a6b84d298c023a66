/*
 * Turns a model id and a route id into an agent model through a ModelResolver built over the given
 * route table for that one call.
 */
#include "app_runtime/models/agent_setup.hpp"

#include "app_runtime/models/model_resolver.hpp"

namespace brivel::runtime {

agent::Model AgentSetup::resolveModel(const std::string& modelId, const std::string& routeId,
                                      const std::optional<ModelCatalogEntry>& catalog,
                                      agent::ReasoningLevel reasoning,
                                      const std::map<std::string, agent::RouteSpec>& routes) {
  return ModelResolver{routes}.resolve(modelId, routeId, catalog, reasoning);
}

}  // namespace brivel::runtime
