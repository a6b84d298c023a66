#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/open_window_target.hpp"

namespace brivel::runtime {
class Preferences;
}

namespace brivel::app {

struct AppStatus;

/// What a main window needs from the rest of the app. The workspace list and its additions
/// belong to the session store; until it is composed in, the app entry supplies them.
struct MainWindowServices {
  AppStatus* status = nullptr;
  /// Workspace display names and the last active workspace.
  std::shared_ptr<runtime::Preferences> preferences;
  /// The known workspace folders, in the store's order.
  std::function<std::vector<std::string>()> workspaces;
  /// Registers a folder the user chose as a workspace.
  std::function<void(const std::string& cwd)> addWorkspace;
  /// Asks the user for a folder; none when they cancel. Empty: the platform's folder dialog.
  std::function<std::optional<std::string>()> chooseFolder;
  /// Opens another main window for a target.
  std::function<void(const OpenWindowTarget& target)> openWindow;
};

}  // namespace brivel::app
