#pragma once

#include <optional>
#include <string_view>

namespace brivel::runtime {

class Preferences;

/// The provider the user last signed in with, remembered across runs under
/// "brivel.lastSignInProvider" as "apple" or "google".
enum class LastSignInProvider { apple, google };

[[nodiscard]] std::string_view toString(LastSignInProvider provider);

/// The stored provider; none when nothing is stored or the text is neither raw value.
[[nodiscard]] std::optional<LastSignInProvider> readLastSignInProvider(
    const Preferences& preferences);
/// Stores the raw value, or removes the key for none. Throws PreferencesError.
void writeLastSignInProvider(Preferences& preferences, std::optional<LastSignInProvider> provider);

}  // namespace brivel::runtime
