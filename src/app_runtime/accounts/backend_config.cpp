/*
 * Supplies the backend settings, laying stored preferences over the built-in defaults, and derives
 * the callback address from them.
 */
#include "app_runtime/accounts/backend_config.hpp"

#include "app_runtime/support/preferences.hpp"

namespace brivel::runtime {

std::string BackendConfig::authCallbackURL() const {
  // Trailing slashes are dropped so that the appended path does not start with a double one.
  std::string_view origin = websiteOrigin;
  while (origin.ends_with('/')) origin.remove_suffix(1);
  return std::string(origin) + "/auth/callback";
}

BackendConfig BackendConfig::load(const Preferences& preferences) {
  BackendConfig config;
  // Each setting is overridden independently.
  if (auto url = preferences.string("backend.url")) config.url = std::move(*url);
  if (auto key = preferences.string("backend.anonKey")) config.anonKey = std::move(*key);
  if (auto origin = preferences.string("backend.websiteOrigin")) {
    config.websiteOrigin = std::move(*origin);
  }
  return config;
}

}  // namespace brivel::runtime
