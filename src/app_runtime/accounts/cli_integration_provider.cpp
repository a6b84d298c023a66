/*
 * Answers questions about each command-line integration from one constant record per provider. The
 * public functions pick their field through cliFactsOf(), and parsing searches the same records,
 * so text and enum value cannot drift apart.
 */
#include "app_runtime/accounts/cli_integration_provider.hpp"

namespace brivel::runtime {
namespace {

// The records are filled by position and every field has the same type, so the compiler does not
// notice two swapped values; keep the order when adding a field.
struct CLIIntegrationFacts {
  std::string_view rawValue;
  std::string_view displayName;
  std::string_view vendor;
  std::string_view subscriptionProduct;
  std::string_view iconName;
  std::string_view installCommand;
  std::string_view loginCommand;
  std::string_view credentialLocation;
};

const CLIIntegrationFacts& cliFactsOf(CLIIntegrationProvider provider) {
  // Static storage lets the function return a reference, and the views point at string literals,
  // so results stay valid for the whole run.
  static constexpr CLIIntegrationFacts kCodex{"codex",
                                              "ChatGPT (Codex CLI)",
                                              "OpenAI",
                                              "ChatGPT Plus or Pro",
                                              "bubble.left.and.bubble.right",
                                              "npm i -g @openai/codex",
                                              "codex login",
                                              "~/.codex/auth.json"};
  static constexpr CLIIntegrationFacts kGemini{
      "gemini",  "Gemini (Gemini CLI)",         "Google", "Gemini Code Assist (free or paid)",
      "diamond", "npm i -g @google/gemini-cli", "gemini", "~/.gemini/oauth_creds.json"};
  switch (provider) {
    case CLIIntegrationProvider::codex:
      return kCodex;
    case CLIIntegrationProvider::gemini:
      return kGemini;
  }
  // Reached only by a value outside the cases above.
  return kCodex;
}

}  // namespace

std::string_view toString(CLIIntegrationProvider provider) { return cliFactsOf(provider).rawValue; }

// The match is exact and case-sensitive: "codex" is found, "Codex" gives nullopt. A new provider
// must also be in allCLIIntegrationProviders to be found here.
std::optional<CLIIntegrationProvider> cliIntegrationProviderFromString(std::string_view text) {
  for (const auto provider : allCLIIntegrationProviders) {
    if (cliFactsOf(provider).rawValue == text) return provider;
  }
  return std::nullopt;
}

std::string_view displayName(CLIIntegrationProvider provider) {
  return cliFactsOf(provider).displayName;
}
std::string_view vendor(CLIIntegrationProvider provider) { return cliFactsOf(provider).vendor; }
std::string_view subscriptionProduct(CLIIntegrationProvider provider) {
  return cliFactsOf(provider).subscriptionProduct;
}
std::string_view iconName(CLIIntegrationProvider provider) { return cliFactsOf(provider).iconName; }
std::string_view installCommand(CLIIntegrationProvider provider) {
  return cliFactsOf(provider).installCommand;
}
std::string_view loginCommand(CLIIntegrationProvider provider) {
  return cliFactsOf(provider).loginCommand;
}
std::string_view credentialLocation(CLIIntegrationProvider provider) {
  return cliFactsOf(provider).credentialLocation;
}

}  // namespace brivel::runtime
