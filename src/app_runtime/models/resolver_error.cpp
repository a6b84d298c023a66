/*
 * Builds the errors for a model selection that cannot be resolved. Each factory pairs a kind with
 * its finished text and keeps the route separately, so a caller can branch on the kind without
 * parsing what().
 */
#include "app_runtime/models/resolver_error.hpp"

namespace brivel::runtime {

ResolverError ResolverError::unknownRoute(std::string_view route) {
  return ResolverError(Kind::unknownRoute, std::string(route),
                       "Unknown route: " + std::string(route));
}

ResolverError ResolverError::unsafeEndpoint(std::string_view route) {
  return ResolverError(Kind::unsafeEndpoint, std::string(route),
                       "The custom endpoint of " + std::string(route) +
                           " is refused: a key goes only over https, or over http to this "
                           "computer.");
}

ResolverError::ResolverError(Kind kind, std::string route, const std::string& text)
    : std::runtime_error(text), kind_(kind), route_(std::move(route)) {}

}  // namespace brivel::runtime
