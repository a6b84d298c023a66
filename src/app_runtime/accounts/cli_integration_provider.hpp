#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brivel::runtime {

/// A vendor command-line tool whose login the app can use: OpenAI's Codex CLI and Google's
/// Gemini CLI.
enum class CLIIntegrationProvider { codex, gemini };

inline constexpr std::array<CLIIntegrationProvider, 2> allCLIIntegrationProviders = {
    CLIIntegrationProvider::codex, CLIIntegrationProvider::gemini};

/// The stored form and identity: "codex", "gemini".
[[nodiscard]] std::string_view toString(CLIIntegrationProvider provider);
/// Exactly "codex" or "gemini" (case-sensitive, untrimmed); nothing for any other text.
[[nodiscard]] std::optional<CLIIntegrationProvider> cliIntegrationProviderFromString(
    std::string_view text);

/// The texts the settings cards and the setup sheet show.
[[nodiscard]] std::string_view displayName(CLIIntegrationProvider provider);
[[nodiscard]] std::string_view vendor(CLIIntegrationProvider provider);
[[nodiscard]] std::string_view subscriptionProduct(CLIIntegrationProvider provider);
[[nodiscard]] std::string_view iconName(CLIIntegrationProvider provider);
/// Shell commands shown for the user to copy; the app never runs them.
[[nodiscard]] std::string_view installCommand(CLIIntegrationProvider provider);
[[nodiscard]] std::string_view loginCommand(CLIIntegrationProvider provider);
/// Where the login is read, for display only; detection builds its paths from the home folder.
[[nodiscard]] std::string_view credentialLocation(CLIIntegrationProvider provider);

}  // namespace brivel::runtime
