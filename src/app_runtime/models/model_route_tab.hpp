#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "app_runtime/models/model_route_kind.hpp"

namespace brivel::runtime {

struct AvailableModel;

/// The route tabs of the model picker; kAllModelRouteTabs is the order they are shown in.
enum class ModelRouteTab { all, cli, apiKey, brivel };

inline constexpr std::array<ModelRouteTab, 4> kAllModelRouteTabs = {
    ModelRouteTab::all, ModelRouteTab::cli, ModelRouteTab::apiKey, ModelRouteTab::brivel};

/// "all", "cli", "apiKey", "brivel".
[[nodiscard]] std::string_view toString(ModelRouteTab tab);
[[nodiscard]] std::optional<ModelRouteTab> modelRouteTabFromString(std::string_view text);
/// "All", "CLI", "API Keys", "Brivel".
[[nodiscard]] std::string_view title(ModelRouteTab tab);
/// The route kind a tab lists; none for `all`.
[[nodiscard]] std::optional<ModelRouteKind> kindFilter(ModelRouteTab tab);
/// Whether the tab lists `model`: `all` lists every model, the others a model with at least
/// one route of their kind (its primary kind is not consulted).
[[nodiscard]] bool includes(ModelRouteTab tab, const AvailableModel& model);

}  // namespace brivel::runtime
