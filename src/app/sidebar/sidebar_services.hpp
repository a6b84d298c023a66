#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/core/app_destination.hpp"
#include "app/core/open_window_target.hpp"
#include "app/signin/sign_in_services.hpp"

namespace brivel::runtime {
class Preferences;
class SessionStore;
}  // namespace brivel::runtime

namespace brivel::app {

/// What a sidebar needs from its window and the app.
struct SidebarServices {
  std::shared_ptr<runtime::SessionStore> store;
  /// Workspace names, the folders' expanded state and the folder of the next new session.
  std::shared_ptr<runtime::Preferences> preferences;
  std::string defaultWorkspacePath;
  /// The window's destination, and the move to another; the window calls
  /// SidebarView::refresh() whenever its destination changes, whoever moved it.
  std::function<AppDestination()> destination;
  std::function<void(const AppDestination&)> navigate;
  /// Opens a window on a session.
  std::function<void(const OpenWindowTarget&)> openWindow;
  /// Opens (or raises) the settings window on its General tab.
  std::function<void()> openSettings;
  /// The account shown in the footer; none where the app offers no sign-in.
  SignInServices signIn;
  /// Milliseconds since the epoch; empty: the system clock.
  std::function<int64_t()> now;
};

}  // namespace brivel::app
