/*
 * Maps each settings tab to its fixed texts through one switch, from which every accessor takes
 * its field. The reverse lookup compares against the same ids, so the two directions cannot drift
 * apart.
 */
#include "app/core/settings_tab.hpp"

namespace brivel::app {
namespace {

// The views point at string literals, so they stay valid for the whole run.
struct SettingsTabFacts {
  std::string_view id;
  std::string_view title;
  std::string_view systemImage;
  std::string_view subtitle;
};

SettingsTabFacts factsOf(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general:
      return {"general", "General", "gearshape", "App preferences and workspace"};
    case SettingsTab::account:
      return {"account", "Account", "person.crop.circle", "Sign-in"};
    case SettingsTab::providers:
      return {"providers", "Providers", "key.horizontal",
              "Connect AI services to power your sessions"};
    case SettingsTab::sessions:
      return {"sessions", "Sessions", "bubble.left.and.bubble.right",
              "Archived sessions and cleanup"};
  }
  // Reached only by a value outside the enumerators, which gets empty texts.
  return {};
}

}  // namespace

std::string_view toString(SettingsTab tab) { return factsOf(tab).id; }

// The match is exact: "general" finds its tab, "General" gives nullopt. Only tabs listed in
// allSettingsTabs can be found.
std::optional<SettingsTab> settingsTabFromString(std::string_view text) {
  for (const auto tab : allSettingsTabs) {
    if (toString(tab) == text) return tab;
  }
  return std::nullopt;
}

std::string_view title(SettingsTab tab) { return factsOf(tab).title; }
std::string_view systemImage(SettingsTab tab) { return factsOf(tab).systemImage; }
std::string_view subtitle(SettingsTab tab) { return factsOf(tab).subtitle; }

}  // namespace brivel::app
