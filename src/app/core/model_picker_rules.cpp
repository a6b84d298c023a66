/*
 * Answers the model picker's questions from the arguments alone: which models a tab keeps, what an
 * empty pane says, which route a row shows or a click selects, and a row's texts. Both route
 * functions search by kind through one helper; they differ in what follows a miss.
 */
#include "app/core/model_picker_rules.hpp"

#include <algorithm>

#include "app_runtime/models/model_pricing.hpp"

namespace brivel::app {
namespace {

// Points into model.routes, so the result lasts only while the model lives and its routes are
// unchanged; both callers copy the route at once. Null when no route has the kind.
const runtime::RouteOption* firstRouteOfKind(const runtime::AvailableModel& model, runtime::ModelRouteKind kind) {
  const auto found = std::find_if(model.routes.begin(), model.routes.end(),
                                  [kind](const runtime::RouteOption& route) { return route.kind == kind; });
  return found == model.routes.end() ? nullptr : &*found;
}

}  // namespace

std::vector<runtime::AvailableModel> ModelPickerRules::filteredModels(
    const std::vector<runtime::AvailableModel>& models, runtime::ModelRouteTab tab) {
  std::vector<runtime::AvailableModel> kept;
  std::copy_if(models.begin(), models.end(), std::back_inserter(kept),
               [tab](const runtime::AvailableModel& model) { return runtime::includes(tab, model); });
  return kept;
}

std::string ModelPickerRules::emptyStateText(runtime::ModelRouteTab tab, bool tabHasModels) {
  // A tab that has models can be empty only through the search, so which tab it is does not matter
  // here.
  if (tabHasModels) return "No matching models";
  switch (tab) {
    case runtime::ModelRouteTab::all:
      return "No models available";
    case runtime::ModelRouteTab::cli:
      return "No CLI models available";
    case runtime::ModelRouteTab::apiKey:
      return "No API key models available";
    case runtime::ModelRouteTab::brivel:
      return "No proxy models available";
  }
  return "No models available";
}

runtime::RouteOption ModelPickerRules::rowRoute(const runtime::AvailableModel& model,
                                                const std::optional<runtime::ModelSelection>& selected,
                                                std::optional<runtime::ModelRouteKind> filterKind) {
  // Both the model id and the route must match. A selected route that is not among the model's
  // routes falls through to the tab's kind, then to the active route.
  if (selected && selected->id == model.modelId) {
    const auto chosen = std::find_if(model.routes.begin(), model.routes.end(),
                                     [&](const runtime::RouteOption& route) { return route.route == selected->route; });
    if (chosen != model.routes.end()) return *chosen;
  }
  if (filterKind) {
    if (const auto* route = firstRouteOfKind(model, *filterKind)) return *route;
  }
  return model.activeRoute();
}

std::optional<runtime::RouteOption> ModelPickerRules::routeToSelect(const runtime::AvailableModel& model,
                                                                    std::optional<runtime::ModelRouteKind> filterKind) {
  if (!filterKind) return std::nullopt;
  if (const auto* route = firstRouteOfKind(model, *filterKind)) return *route;
  // No fallback to activeRoute(), unlike rowRoute(): a kind the model has no route for gives none.
  return std::nullopt;
}

std::string ModelPickerRules::metaText(const runtime::AvailableModel& model) {
  // The vendor goes in unconditionally, so front() below has an element. With image input,
  // reasoning and no price label, the text is the vendor followed by " · Vision · Reasoning".
  std::vector<std::string> parts{model.vendor};
  if (std::find(model.input.begin(), model.input.end(), "image") != model.input.end()) parts.emplace_back("Vision");
  if (!model.reasoning.empty()) parts.emplace_back("Reasoning");
  if (model.pricing) {
    if (auto price = model.pricing->displayLabel()) parts.push_back(std::move(*price));
  }
  std::string text = parts.front();
  for (std::size_t index = 1; index < parts.size(); ++index) text += " \u00b7 " + parts[index];
  return text;
}

std::string ModelPickerRules::rowTooltip(const runtime::AvailableModel& model, const runtime::RouteOption& shown) {
  return model.label + "\n" + model.modelId + "\n" + shown.label;
}

}  // namespace brivel::app
