/*
 * Gives each picker tab its stored text, its title and its route filter, and decides which models
 * a tab lists. Parsing a text reuses the forward switch over the shared tab array, and the listing
 * test reuses the filter, so a tab's meaning is spelled once.
 */
#include "app_runtime/models/model_route_tab.hpp"

#include <algorithm>

#include "app_runtime/models/available_model.hpp"

namespace brivel::runtime {

std::string_view toString(ModelRouteTab tab) {
  switch (tab) {
    case ModelRouteTab::all:
      return "all";
    case ModelRouteTab::cli:
      return "cli";
    case ModelRouteTab::apiKey:
      return "apiKey";
    case ModelRouteTab::brivel:
      return "brivel";
  }
  // Reached only by a value outside the enumerators.
  return "all";
}

std::optional<ModelRouteTab> modelRouteTabFromString(std::string_view text) {
  // Matching is exact and case-sensitive: "apiKey" is found, the title "API Keys" is not.
  for (const auto tab : kAllModelRouteTabs) {
    if (text == toString(tab)) return tab;
  }
  return std::nullopt;
}

std::string_view title(ModelRouteTab tab) {
  switch (tab) {
    case ModelRouteTab::all:
      return "All";
    case ModelRouteTab::cli:
      return "CLI";
    case ModelRouteTab::apiKey:
      return "API Keys";
    case ModelRouteTab::brivel:
      return "Brivel";
  }
  return "All";
}

std::optional<ModelRouteKind> kindFilter(ModelRouteTab tab) {
  switch (tab) {
    case ModelRouteTab::all:
      return std::nullopt;
    case ModelRouteTab::cli:
      return ModelRouteKind::cli;
    case ModelRouteTab::apiKey:
      return ModelRouteKind::apiKey;
    case ModelRouteTab::brivel:
      return ModelRouteKind::brivel;
  }
  return std::nullopt;
}

bool includes(ModelRouteTab tab, const AvailableModel& model) {
  const auto kind = kindFilter(tab);
  // No filter means the tab takes the model even when its route list is empty; with a filter, an
  // empty list gives false.
  if (!kind) return true;
  return std::any_of(model.routes.begin(), model.routes.end(),
                     [&](const RouteOption& option) { return option.kind == *kind; });
}

}  // namespace brivel::runtime
