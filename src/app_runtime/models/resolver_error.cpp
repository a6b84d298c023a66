#include "app_runtime/models/resolver_error.hpp"

namespace brivel::runtime {

ResolverError ResolverError::unknownRoute(std::string_view route) {
  return ResolverError(Kind::unknownRoute, std::string(route),
                       "Unknown route: " + std::string(route));
}

ResolverError::ResolverError(Kind kind, std::string route, const std::string& text)
    : std::runtime_error(text), kind_(kind), route_(std::move(route)) {}

}  // namespace brivel::runtime
