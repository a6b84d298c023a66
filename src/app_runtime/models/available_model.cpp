/*
 * Tells whether a selection names this model on one of its routes, and which route is in force,
 * with the primary fields as fallback for the latter only.
 */
#include "app_runtime/models/available_model.hpp"

#include <algorithm>

namespace brivel::runtime {

bool AvailableModel::matches(const std::optional<ModelSelection>& selected) const {
  if (!selected || selected->id != modelId) return false;
  return std::any_of(routes.begin(), routes.end(),
                     [&](const RouteOption& option) { return option.route == selected->route; });
}

RouteOption AvailableModel::activeRoute() const {
  if (!routes.empty()) return routes.front();
  return RouteOption{route, routeKind, routeLabel};
}

}  // namespace brivel::runtime
