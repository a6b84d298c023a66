/*
 * Maps a route option to its badge text and symbol name. Both switches split the API-key kind by
 * the same exact comparison, so "OpenRouter" in capitals counts as a direct key; change the two
 * together.
 */
#include "app_runtime/models/route_option.hpp"

namespace brivel::runtime {

std::string RouteOption::shortTag() const {
  switch (kind) {
    case ModelRouteKind::brivel:
      return "Brivel";
    case ModelRouteKind::apiKey:
      return route == "openrouter" ? "OpenRouter" : "Direct";
    case ModelRouteKind::cli:
      return "CLI";
  }
  return "Brivel";
}

std::string RouteOption::iconName() const {
  switch (kind) {
    case ModelRouteKind::brivel:
      return "cloud.fill";
    case ModelRouteKind::apiKey:
      return route == "openrouter" ? "arrow.triangle.swap" : "bolt.fill";
    case ModelRouteKind::cli:
      return "terminal";
  }
  return "cloud.fill";
}

}  // namespace brivel::runtime
