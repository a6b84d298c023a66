/*
 * Serves vendor facts from one constant table: each accessor returns a field of the row that
 * factsOf selects, and the reverse lookup scans the same rows. A new vendor therefore needs a row,
 * a switch case and an entry in allAPIKeyProviders.
 */
#include "app_runtime/accounts/api_key_provider.hpp"

namespace brivel::runtime {
namespace {

struct APIKeyProviderFacts {
  std::string_view rawValue;
  std::string_view displayName;
  std::string_view iconName;
  std::string_view consoleURL;
  std::string_view defaultBaseURL;
};

// The rows have static storage, so the returned reference, and the views copied out of it, stay
// valid for the whole run.
const APIKeyProviderFacts& factsOf(APIKeyProvider provider) {
  static constexpr APIKeyProviderFacts kAnthropic{"anthropic", "Anthropic", "a.circle.fill",
                                                  "https://console.anthropic.com/settings/keys",
                                                  "https://api.anthropic.com/v1"};
  static constexpr APIKeyProviderFacts kOpenAI{"openai", "OpenAI", "o.circle.fill",
                                               "https://platform.openai.com/api-keys",
                                               "https://api.openai.com/v1"};
  static constexpr APIKeyProviderFacts kGoogle{
      "google", "Google", "g.circle.fill", "https://aistudio.google.com/apikey",
      "https://generativelanguage.googleapis.com/v1beta/openai"};
  static constexpr APIKeyProviderFacts kOpenRouter{
      "openrouter", "OpenRouter", "arrow.triangle.swap", "https://openrouter.ai/settings/keys",
      "https://openrouter.ai/api/v1"};
  switch (provider) {
    case APIKeyProvider::anthropic:
      return kAnthropic;
    case APIKeyProvider::openai:
      return kOpenAI;
    case APIKeyProvider::google:
      return kGoogle;
    case APIKeyProvider::openrouter:
      return kOpenRouter;
  }
  // Reached only with a value outside the enumerators, such as one cast from an integer; it gets
  // Anthropic's row.
  return kAnthropic;
}

}  // namespace

std::string_view toString(APIKeyProvider provider) { return factsOf(provider).rawValue; }

// Compares raw values only: "openai" is found, while the display name "OpenAI" gives nothing.
std::optional<APIKeyProvider> apiKeyProviderFromString(std::string_view text) {
  for (const auto provider : allAPIKeyProviders) {
    if (factsOf(provider).rawValue == text) return provider;
  }
  return std::nullopt;
}

// Credentials are saved under this id, so changing a raw value would leave those stored under the
// old one unfound.
std::string_view daemonProviderId(APIKeyProvider provider) { return toString(provider); }

std::string_view displayName(APIKeyProvider provider) { return factsOf(provider).displayName; }

std::string_view iconName(APIKeyProvider provider) { return factsOf(provider).iconName; }

std::string_view consoleURL(APIKeyProvider provider) { return factsOf(provider).consoleURL; }

std::string_view defaultBaseURL(APIKeyProvider provider) {
  return factsOf(provider).defaultBaseURL;
}

}  // namespace brivel::runtime
