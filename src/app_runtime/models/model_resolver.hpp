#pragma once

#include <map>
#include <optional>
#include <string>

#include "agent/ai/model.hpp"
#include "agent/ai/route.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "app_runtime/models/model_catalog_entry.hpp"

namespace brivel::runtime {

/// Turns a model id and a route id into the engine's Model over a route table: the route
/// decides the transport, the optional catalogue entry the model's facts. A plain value.
struct ModelResolver {
  std::map<std::string, agent::RouteSpec> routes;

  /// Throws ResolverError::unknownRoute when `routeId` is not a key of `routes` (exact).
  /// Without `catalog` the model takes fixed defaults: name = id, no reasoning, text input,
  /// zero limits and prices. `reasoning` does not enter the model.
  [[nodiscard]] agent::Model resolve(const std::string& modelId, const std::string& routeId,
                                     const std::optional<ModelCatalogEntry>& catalog,
                                     agent::ReasoningLevel reasoning) const;
};

}  // namespace brivel::runtime
