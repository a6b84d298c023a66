#pragma once

#include <optional>
#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// The account as the backend knows it.
struct BackendUser {
  /// The backend's user identifier (a UUID) in text form.
  std::string id;
  std::optional<std::string> email;

  bool operator==(const BackendUser&) const = default;
};

/// A signed-in session of the hosted backend: the token pair, its expiry and the user. A plain
/// value; kept in the keychain between runs.
struct BackendSession {
  std::string accessToken;
  std::string refreshToken;
  /// Seconds since 1970 at which the access token expires.
  double expiresAt = 0;
  BackendUser user;

  bool operator==(const BackendSession&) const = default;
};

void to_json(Json& json, const BackendUser& user);
void from_json(const Json& json, BackendUser& user);
/// {"access_token", "refresh_token", "expires_at", "user": {"id", "email"?}}.
void to_json(Json& json, const BackendSession& session);
void from_json(const Json& json, BackendSession& session);

}  // namespace brivel::runtime
