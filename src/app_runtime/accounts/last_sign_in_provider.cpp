/*
 * Converts the last used sign-in provider to its stored text and back; reader and writer share one
 * preferences key.
 */
#include "app_runtime/accounts/last_sign_in_provider.hpp"

#include "app_runtime/support/preferences.hpp"

namespace brivel::runtime {
namespace {

constexpr std::string_view kLastSignInProviderKey = "brivel.lastSignInProvider";

}  // namespace

std::string_view toString(LastSignInProvider provider) {
  switch (provider) {
    case LastSignInProvider::apple:
      return "apple";
    case LastSignInProvider::google:
      return "google";
  }
  // Reached only by a value outside the enumerators, since both cases return above.
  return "google";
}

std::optional<LastSignInProvider> readLastSignInProvider(const Preferences& preferences) {
  const auto stored = preferences.string(kLastSignInProviderKey);
  // An empty optional equals neither text, so a missing preference falls through to none.
  if (stored == "apple") return LastSignInProvider::apple;
  if (stored == "google") return LastSignInProvider::google;
  return std::nullopt;
}

void writeLastSignInProvider(Preferences& preferences, std::optional<LastSignInProvider> provider) {
  if (provider) {
    preferences.setString(kLastSignInProviderKey, toString(*provider));
  } else {
    preferences.remove(kLastSignInProviderKey);
  }
}

}  // namespace brivel::runtime
