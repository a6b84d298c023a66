/*
 * Turns provider state into the texts and colours of the settings cards and the key sheet, keeping
 * no state between calls. Where several facts could be shown, the order of the checks decides
 * which one wins. Model counts go through countedModels, so the cards and the key sheet word them
 * alike.
 */
#include "app/core/providers_settings_texts.hpp"

#include "app_runtime/accounts/cli_integration_status.hpp"

namespace brivel::app {
namespace {

constexpr std::string_view kSeparator = " · ";
constexpr std::size_t kPreviewedModels = 6;

}  // namespace

std::string byokCardDetailLine(runtime::APIKeyProvider provider, bool configured,
                               const std::optional<std::string>& baseUrl,
                               const std::optional<std::string>& error) {
  // An error hides the endpoint and the invitation alike, whether or not a key is configured.
  if (error) return *error;
  if (configured) {
    if (baseUrl && !baseUrl->empty()) return "Custom endpoint · " + *baseUrl;
    return "Default endpoint";
  }
  return "Bring your own key from " + std::string(runtime::displayName(provider)) + ".";
}

CardStatus byokCardStatus(bool configured, std::size_t modelCount,
                          const std::optional<std::string>& error) {
  if (error) return {"Error", StatusTone::red};
  // A configured key that reaches no models falls through to "Configured" instead of showing "0
  // models".
  if (configured && modelCount > 0) return {countedModels(modelCount), StatusTone::green};
  if (configured) return {"Configured", StatusTone::green};
  return {"Not Set Up", StatusTone::secondary};
}

std::string cliIntegrationCardDetail(runtime::CLIIntegrationProvider provider,
                                     const runtime::CLIIntegrationStatus& status) {
  if (!status.detected) {
    return "Use your " + std::string(runtime::subscriptionProduct(provider)) + " with Brivel.";
  }
  std::vector<std::string> parts;
  if (status.tierLabel) parts.push_back(*status.tierLabel);
  if (status.accountEmail) parts.push_back(*status.accountEmail);
  if (status.disabled) parts.emplace_back("Disabled");
  // Reached when a login was detected but gave no tier, no email and no disabled flag.
  if (parts.empty()) return std::string(runtime::credentialLocation(provider));
  std::string detail;
  for (const auto& part : parts) {
    if (!detail.empty()) detail += kSeparator;
    detail += part;
  }
  return detail;
}

std::string countedModels(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " model" : " models");
}

std::string messageForValid(std::size_t routedCount, std::size_t listedCount) {
  if (routedCount > 0) return "Verified · " + countedModels(routedCount) + " accessible.";
  if (listedCount > 0) return "Verified · " + countedModels(listedCount) + " on the key.";
  return "Verified.";
}

std::string modelPreviewLine(const std::vector<std::string>& labels) {
  std::string line;
  for (std::size_t index = 0; index < labels.size() && index < kPreviewedModels; ++index) {
    if (index > 0) line += kSeparator;
    line += labels[index];
  }
  // With 8 labels the line holds six and ends in "…and 2 more"; with exactly six nothing is added,
  // which also keeps the unsigned subtraction from wrapping.
  if (labels.size() > kPreviewedModels) {
    line += " · …and " + std::to_string(labels.size() - kPreviewedModels) + " more";
  }
  return line;
}

}  // namespace brivel::app
