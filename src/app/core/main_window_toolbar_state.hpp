#pragma once

#include "app/core/app_destination.hpp"
#include "app/core/open_window_target.hpp"

namespace brivel::app {

/// The open-window button's target for a window's destination.
struct MainWindowToolbarState {
  [[nodiscard]] static OpenWindowTarget openWindowTarget(const AppDestination& destination) {
    if (const auto& id = destination.activeSessionId()) return OpenWindowTarget::session(*id);
    return OpenWindowTarget::mainWindow();
  }
};

}  // namespace brivel::app
