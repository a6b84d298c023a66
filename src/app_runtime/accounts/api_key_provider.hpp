#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brivel::runtime {

/// A model vendor for which the user may bring an API key. The order of allAPIKeyProviders is
/// the order of every list of providers (settings cards, the key store's load, the first
/// error).
enum class APIKeyProvider { anthropic, openai, google, openrouter };

inline constexpr std::array<APIKeyProvider, 4> allAPIKeyProviders = {
    APIKeyProvider::anthropic, APIKeyProvider::openai, APIKeyProvider::google,
    APIKeyProvider::openrouter};

/// The stored form and identity: "anthropic", "openai", "google", "openrouter".
[[nodiscard]] std::string_view toString(APIKeyProvider provider);
/// Exactly one of the four raw values, case-sensitive; nothing for any other text.
[[nodiscard]] std::optional<APIKeyProvider> apiKeyProviderFromString(std::string_view text);
/// The provider id of the key in the engine's credential store; the raw value.
[[nodiscard]] std::string_view daemonProviderId(APIKeyProvider provider);
[[nodiscard]] std::string_view displayName(APIKeyProvider provider);
/// The name of the symbol image drawn with the provider.
[[nodiscard]] std::string_view iconName(APIKeyProvider provider);
/// The vendor's page for getting a key.
[[nodiscard]] std::string_view consoleURL(APIKeyProvider provider);
/// The vendor's public API base, used when no custom endpoint is set; ends without "/".
[[nodiscard]] std::string_view defaultBaseURL(APIKeyProvider provider);

}  // namespace brivel::runtime
