#pragma once

#include <string>

#include "app_runtime/models/model_route_kind.hpp"

namespace brivel::runtime {

/// What one route source of the catalogue cache stands for: its name in the cache, the route
/// id its models get (the same text), the kind and the label shown. A plain value.
struct RouteDescriptor {
  std::string sourceName{};
  std::string route{};
  ModelRouteKind kind = ModelRouteKind::brivel;
  std::string label{};

  bool operator==(const RouteDescriptor&) const = default;
};

}  // namespace brivel::runtime
