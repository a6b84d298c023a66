#pragma once

#include <string>
#include <string_view>

namespace brivel::runtime {

class Preferences;

/// Where the hosted backend and the product website are, and the key the app presents to the
/// backend. Deployment settings, never secrets compiled in: each value may be overridden in
/// the preferences. A plain value.
struct BackendConfig {
  /// The backend's origin (no path).
  std::string url = "https://auth.brivel.app";
  /// The backend's publishable client key, sent as "apikey"; empty sends none.
  std::string anonKey;
  /// The product website's origin, whose "/auth/callback" page hands a sign-in back to the app.
  std::string websiteOrigin = "https://brivel.app";

  /// The scheme of the links that come back from the browser ("brivel://auth?...").
  static constexpr std::string_view urlScheme = "brivel";

  /// The website's sign-in callback page: the origin followed by "/auth/callback".
  [[nodiscard]] std::string authCallbackURL() const;

  /// The defaults above with the preferences "backend.url", "backend.anonKey" and
  /// "backend.websiteOrigin" where set.
  [[nodiscard]] static BackendConfig load(const Preferences& preferences);

  bool operator==(const BackendConfig&) const = default;
};

}  // namespace brivel::runtime
