#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_runtime/models/model_route_kind.hpp"
#include "app_runtime/models/route_option.hpp"

namespace brivel::runtime {

class Preferences;

/// The user's order of preference between the route kinds, and the ordering of a model's
/// route options by it. Stateless.
class RoutePriority final {
 public:
  RoutePriority() = delete;

  /// The preference key holding kinds' texts joined by commas, most preferred first. The
  /// system only reads it.
  static constexpr std::string_view storageKey = "modelRoute.priority";
  static constexpr std::array<ModelRouteKind, 3> defaultOrder = {
      ModelRouteKind::cli, ModelRouteKind::apiKey, ModelRouteKind::brivel};

  /// The priority order from the stored text (none: nothing stored): its comma-separated
  /// pieces that name a kind exactly (untrimmed, repeats kept), then every default kind not
  /// yet named.
  [[nodiscard]] static std::vector<ModelRouteKind> parse(const std::optional<std::string>& stored);

  /// The priority order stored in `preferences` under storageKey.
  [[nodiscard]] static std::vector<ModelRouteKind> read(const Preferences& preferences);

  /// `options` ordered by the rank of their kind in `priority`, then (API keys among
  /// themselves) first-party vendors before "openrouter" before any other, then route id by
  /// code point. Labels play no part.
  [[nodiscard]] static std::vector<RouteOption> sort(std::vector<RouteOption> options,
                                                     const std::vector<ModelRouteKind>& priority);
};

}  // namespace brivel::runtime
