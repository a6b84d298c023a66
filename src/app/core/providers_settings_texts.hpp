#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app_runtime/accounts/api_key_provider.hpp"
#include "app_runtime/accounts/cli_integration_provider.hpp"

namespace brivel::runtime {
struct CLIIntegrationStatus;
}

namespace brivel::app {

/// The colour a status text is drawn in; the view picks the shade for its palette.
enum class StatusTone { secondary, green, red, orange };

/// A card's trailing status: its text and colour.
struct CardStatus {
  std::string text;
  StatusTone tone = StatusTone::secondary;

  bool operator==(const CardStatus&) const = default;
};

/// The line under a key vendor's name: its error, its endpoint, or an invitation.
[[nodiscard]] std::string byokCardDetailLine(runtime::APIKeyProvider provider, bool configured,
                                             const std::optional<std::string>& baseUrl,
                                             const std::optional<std::string>& error);
/// "Error", the count of models the key reaches, "Configured" or "Not Set Up".
[[nodiscard]] CardStatus byokCardStatus(bool configured, std::size_t modelCount,
                                        const std::optional<std::string>& error);
/// The line under a command-line tool's name: the account facts found with its login (and
/// "Disabled" when switched off), else where the login lives, else what setting it up gives.
[[nodiscard]] std::string cliIntegrationCardDetail(runtime::CLIIntegrationProvider provider,
                                                   const runtime::CLIIntegrationStatus& status);

/// "1 model", "12 models": a count with the noun in the right number.
[[nodiscard]] std::string countedModels(std::size_t count);

/// The key sheet's success text: the catalogue's models on the key route (`routedCount`) when
/// there are any, else the ids the vendor listed (`listedCount`), else plain "Verified.".
[[nodiscard]] std::string messageForValid(std::size_t routedCount, std::size_t listedCount);

/// The key sheet's preview of routed models: the first six labels joined by " · ", then how
/// many more there are. Empty for no labels.
[[nodiscard]] std::string modelPreviewLine(const std::vector<std::string>& labels);

}  // namespace brivel::app
