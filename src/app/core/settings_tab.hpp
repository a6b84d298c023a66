#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brivel::app {

/// A tab of the settings window, in the order of its sidebar.
enum class SettingsTab { general, account, providers, sessions };

inline constexpr std::array<SettingsTab, 4> allSettingsTabs = {
    SettingsTab::general, SettingsTab::account, SettingsTab::providers, SettingsTab::sessions};

/// The identity: "general", "account", "providers", "sessions".
[[nodiscard]] std::string_view toString(SettingsTab tab);
[[nodiscard]] std::optional<SettingsTab> settingsTabFromString(std::string_view text);
[[nodiscard]] std::string_view title(SettingsTab tab);
/// The name of the symbol drawn beside the title.
[[nodiscard]] std::string_view systemImage(SettingsTab tab);
/// The line under the title while the tab is shown.
[[nodiscard]] std::string_view subtitle(SettingsTab tab);

}  // namespace brivel::app
