#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/model_route_tab.hpp"
#include "app_runtime/models/model_selection.hpp"
#include "app_runtime/models/route_option.hpp"

namespace brivel::app {

/// The model picker's rules that need no widget: which models a tab lists, the empty pane's
/// message and the texts and routes of one row. Stateless.
class ModelPickerRules final {
 public:
  ModelPickerRules() = delete;

  /// The models `tab` lists, in their order.
  [[nodiscard]] static std::vector<runtime::AvailableModel> filteredModels(
      const std::vector<runtime::AvailableModel>& models, runtime::ModelRouteTab tab);

  /// Why the pane is empty: the tab lists no model at all, or none matches the search.
  [[nodiscard]] static std::string emptyStateText(runtime::ModelRouteTab tab, bool tabHasModels);

  /// The route a row shows: the chosen route of the chosen model, else the first route of
  /// the tab's kind, else the model's active route.
  [[nodiscard]] static runtime::RouteOption rowRoute(const runtime::AvailableModel& model,
                                                     const std::optional<runtime::ModelSelection>& selected,
                                                     std::optional<runtime::ModelRouteKind> filterKind);

  /// The route a click on a row hands on: the first of the tab's kind, none on "All". The
  /// current choice plays no part.
  [[nodiscard]] static std::optional<runtime::RouteOption> routeToSelect(
      const runtime::AvailableModel& model, std::optional<runtime::ModelRouteKind> filterKind);

  /// The second line: vendor, "Vision", "Reasoning" and the price, joined by " · ".
  [[nodiscard]] static std::string metaText(const runtime::AvailableModel& model);

  /// Three lines: the label, the model id and the label of the route shown.
  [[nodiscard]] static std::string rowTooltip(const runtime::AvailableModel& model, const runtime::RouteOption& shown);
};

}  // namespace brivel::app
