#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/core/key_validator.hpp"

namespace brivel::runtime {
class APIKeys;
class CLIIntegrations;
class ModelCatalog;
}  // namespace brivel::runtime

namespace brivel::app {

/// The app services the settings window reads and changes, handed in by the composition root.
struct SettingsServices {
  std::shared_ptr<runtime::APIKeys> apiKeys;
  std::shared_ptr<runtime::CLIIntegrations> cliIntegrations;
  std::shared_ptr<runtime::ModelCatalog> catalog;
  KeyValidator validateKey;
  /// Opens a vendor's page (where its keys are made) in the user's browser.
  std::function<void(const std::string& address)> openBrowser;
};

}  // namespace brivel::app
