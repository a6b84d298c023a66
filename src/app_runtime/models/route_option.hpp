#pragma once

#include <string>

#include "app_runtime/models/model_route_kind.hpp"

namespace brivel::runtime {

/// One route through which a model is reachable, with the label shown beside the model
/// ("Codex CLI", "Anthropic API Key", ...). A plain value.
struct RouteOption {
  std::string route{};
  ModelRouteKind kind = ModelRouteKind::brivel;
  std::string label{};

  /// The route's short badge: "Brivel", "OpenRouter" (only the exact API-key route
  /// "openrouter"), "Direct" for other API keys, "CLI".
  [[nodiscard]] std::string shortTag() const;
  /// The name of the symbol image shown for the route.
  [[nodiscard]] std::string iconName() const;

  bool operator==(const RouteOption&) const = default;
};

}  // namespace brivel::runtime
