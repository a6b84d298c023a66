#pragma once

#include "app/platform/symbol_icon.hpp"
#include "app_runtime/models/route_option.hpp"

namespace brivel::app {

/// The symbol a route is drawn with wherever it shows: the route pill, the route popover's
/// rows and the picker rows' badges.
[[nodiscard]] Symbol routeSymbol(const runtime::RouteOption& route);

}  // namespace brivel::app
