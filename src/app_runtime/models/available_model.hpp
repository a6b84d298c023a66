#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/reasoning_level.hpp"
#include "app_runtime/models/model_pricing.hpp"
#include "app_runtime/models/model_route_kind.hpp"
#include "app_runtime/models/model_selection.hpp"
#include "app_runtime/models/route_option.hpp"

namespace brivel::runtime {

/// A model the user can pick, with every route that serves it right now, the primary route
/// first. Built by ModelCatalog; read by the composer and its picker. A plain value.
struct AvailableModel {
  std::string modelId{};
  std::string label{};
  /// The vendor's display name ("OpenAI").
  std::string vendor{};
  /// The vendor id ("openai").
  std::string provider{};
  ModelRouteKind routeKind = ModelRouteKind::brivel;
  std::string routeLabel{};
  std::string route{};
  /// In the user's route priority, the primary route first.
  std::vector<RouteOption> routes{};
  std::vector<agent::ReasoningLevel> reasoning{};
  /// "text", "image".
  std::vector<std::string> input{};
  std::optional<int64_t> released{};
  std::optional<ModelPricing> pricing{};

  /// The identity in lists and favourites: the model id.
  [[nodiscard]] const std::string& id() const noexcept { return modelId; }
  /// The model id with the primary route.
  [[nodiscard]] ModelSelection selection() const { return {modelId, route}; }
  [[nodiscard]] const std::string& displayLabel() const noexcept { return label; }
  /// True when `selected` names this model and one of its `routes` (the primary fields are
  /// not consulted, so a model without routes matches nothing).
  [[nodiscard]] bool matches(const std::optional<ModelSelection>& selected) const;
  /// The first of `routes`, or an option built from the primary fields when there is none.
  [[nodiscard]] RouteOption activeRoute() const;

  bool operator==(const AvailableModel&) const = default;
};

}  // namespace brivel::runtime
