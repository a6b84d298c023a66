/*
 * Builds the user-facing text for each kind of sign-in failure by placing the caller's detail
 * after a fixed opening. Callers go through the named factories, as the constructor is private.
 */
#include "app_runtime/accounts/backend_auth_error.hpp"

#include <fmt/format.h>

namespace brivel::runtime {

// Left non-explicit because the factories return braced lists, which an explicit constructor would
// refuse.
BackendAuthError::BackendAuthError(Kind kind, const std::string& text, int status)
    : std::runtime_error(text), kind_(kind), status_(status) {}

BackendAuthError BackendAuthError::noPendingSignIn() {
  return {Kind::noPendingSignIn, "No sign-in was started from this app; start it again."};
}

BackendAuthError BackendAuthError::invalidCallback(std::string_view detail) {
  return {Kind::invalidCallback, fmt::format("The sign-in did not complete: {}", detail)};
}

BackendAuthError BackendAuthError::rejected(int status, std::string_view message) {
  // An empty message gives "refused (status 503)." with a full stop, not a colon with nothing
  // after it.
  if (message.empty()) {
    return {Kind::rejected, fmt::format("The account service refused (status {}).", status),
            status};
  }
  return {Kind::rejected,
          fmt::format("The account service refused (status {}): {}", status, message), status};
}

BackendAuthError BackendAuthError::badResponse(std::string_view detail) {
  return {Kind::badResponse,
          fmt::format("The account service sent an unreadable answer: {}", detail)};
}

BackendAuthError BackendAuthError::network(std::string_view detail) {
  return {Kind::network, fmt::format("The account service could not be reached: {}", detail)};
}

}  // namespace brivel::runtime
