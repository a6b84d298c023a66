#pragma once

#include <optional>

#include "app/core/settings_tab.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::app {

/// The app's one request for a settings tab: a window writes the tab, then opens the settings
/// window, which takes the request over and clears it. Writing the value held notifies nobody.
/// One per process, owned by the composition root; main thread only.
struct SettingsRouting {
  runtime::Observable<std::optional<SettingsTab>> pendingTab;
};

}  // namespace brivel::app
