/*
 * Maps a route's icon name to the symbol drawn for it; any name not listed gives the terminal.
 */
#include "app/composer/route_symbol.hpp"

namespace brivel::app {

Symbol routeSymbol(const runtime::RouteOption& route) {
  const auto name = route.iconName();
  if (name == "cloud.fill") return Symbol::cloud;
  if (name == "arrow.triangle.swap") return Symbol::swap;
  if (name == "bolt.fill") return Symbol::bolt;
  return Symbol::terminal;
}

}  // namespace brivel::app
