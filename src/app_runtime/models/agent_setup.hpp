#pragma once

#include <map>
#include <optional>
#include <string>

#include "agent/ai/model.hpp"
#include "agent/ai/route.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "app_runtime/models/built_in_routes.hpp"
#include "app_runtime/models/model_catalog_entry.hpp"

namespace brivel::runtime {

/// The entry point through which the session driver turns the composer's choice into a model.
class AgentSetup final {
 public:
  AgentSetup() = delete;

  /// ModelResolver over `routes` (the built-in table unless given); a failure passes through.
  [[nodiscard]] static agent::Model resolveModel(
      const std::string& modelId, const std::string& routeId,
      const std::optional<ModelCatalogEntry>& catalog, agent::ReasoningLevel reasoning,
      const std::map<std::string, agent::RouteSpec>& routes = BuiltInRoutes::shared());
};

}  // namespace brivel::runtime
