/*
 * Converts the account and session to and from JSON, for the keychain item and for the user object
 * inside a token answer. Reader and writer of a type must use the same keys, or a stored session
 * no longer restores.
 */
#include "app_runtime/accounts/backend_session.hpp"

#include "platform/json_coding.hpp"

namespace brivel::runtime {

void to_json(Json& json, const BackendUser& user) {
  json = Json::object();
  platform::set(json, "id", user.id);
  // An absent email leaves the key out, and the reader accepts that.
  platform::setIfPresent(json, "email", user.email);
}

void from_json(const Json& json, BackendUser& user) {
  platform::requireObject(json);
  user.id = platform::required<std::string>(json, "id");
  user.email = platform::optional<std::string>(json, "email");
}

void to_json(Json& json, const BackendSession& session) {
  json = Json::object();
  platform::set(json, "access_token", session.accessToken);
  platform::set(json, "refresh_token", session.refreshToken);
  platform::set(json, "expires_at", session.expiresAt);
  platform::set(json, "user", session.user);
}

void from_json(const Json& json, BackendSession& session) {
  platform::requireObject(json);
  session.accessToken = platform::required<std::string>(json, "access_token");
  session.refreshToken = platform::required<std::string>(json, "refresh_token");
  // Required here, with no fallback to a relative lifetime, which would mean nothing after a
  // restart.
  session.expiresAt = platform::required<double>(json, "expires_at");
  session.user = platform::required<BackendUser>(json, "user");
}

}  // namespace brivel::runtime
