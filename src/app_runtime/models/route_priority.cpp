/*
 * Works out the user's order of route kinds and sorts a model's routes by it. The stored text is
 * parsed into a list that names every default kind at least once, and that list then ranks the
 * options. Unknown pieces are skipped rather than reported, so a damaged preference still gives a
 * usable order.
 */
#include "app_runtime/models/route_priority.hpp"

#include <algorithm>
#include <array>

#include "app_runtime/support/preferences.hpp"

namespace brivel::runtime {
namespace {

// Lower sorts first; used only to separate two API-key routes.
int apiKeySubrank(const std::string& route) {
  if (route == "anthropic" || route == "openai" || route == "google") return 0;
  if (route == "openrouter") return 1;
  return 2;
}

}  // namespace

std::vector<ModelRouteKind> RoutePriority::parse(const std::optional<std::string>& stored) {
  std::vector<ModelRouteKind> order;
  if (stored) {
    std::string_view rest = *stored;
    // The text "a,,b" gives the pieces "a", "" and "b", and an empty text gives one empty piece.
    // The last piece has no comma after it, so the loop must handle it before leaving.
    while (true) {
      const auto comma = rest.find(',');
      const auto piece = rest.substr(0, comma);
      if (const auto kind = modelRouteKindFromString(piece)) order.push_back(*kind);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (const auto kind : defaultOrder) {
    if (std::find(order.begin(), order.end(), kind) == order.end()) order.push_back(kind);
  }
  return order;
}

std::vector<ModelRouteKind> RoutePriority::read(const Preferences& preferences) {
  return parse(preferences.string(storageKey));
}

std::vector<RouteOption> RoutePriority::sort(std::vector<RouteOption> options,
                                             const std::vector<ModelRouteKind>& priority) {
  // The first occurrence of each kind ranks it; every kind is present after parse().
  std::array<std::size_t, 3> rankOfKind{priority.size(), priority.size(), priority.size()};
  // Going backwards lets the earliest position overwrite later ones: for cli, apiKey, cli, brivel
  // the ranks are 0, 1 and 3. A kind missing from `priority` keeps its size as rank and sorts
  // last. The enum value is the index, so it must stay below 3.
  for (std::size_t index = priority.size(); index-- > 0;) {
    rankOfKind[static_cast<std::size_t>(priority[index])] = index;
  }
  std::stable_sort(options.begin(), options.end(),
                   [&](const RouteOption& left, const RouteOption& right) {
                     const auto leftRank = rankOfKind[static_cast<std::size_t>(left.kind)];
                     const auto rightRank = rankOfKind[static_cast<std::size_t>(right.kind)];
                     if (leftRank != rightRank) return leftRank < rightRank;
                     if (left.kind == ModelRouteKind::apiKey) {
                       const auto leftSub = apiKeySubrank(left.route);
                       const auto rightSub = apiKeySubrank(right.route);
                       if (leftSub != rightSub) return leftSub < rightSub;
                     }
                     // Options equal in kind and route keep their incoming order, because the sort
                     // is stable.
                     return left.route < right.route;
                   });
  return options;
}

}  // namespace brivel::runtime
