#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_runtime/accounts/api_key_provider.hpp"
#include "app_runtime/accounts/cli_integration_provider.hpp"

namespace brivel::runtime {

/// Which routes the user can take right now: the account's sign-in, the stored API keys (with
/// the model ids each key was verified to reach) and the connected command-line tools. A
/// snapshot the catalogue takes at each load and refresh. A plain value.
struct ModelRouteAvailability {
  bool isSignedIn = false;
  std::set<APIKeyProvider> configuredKeys{};
  /// A provider without an entry has no verified list: every model of its source passes.
  std::map<APIKeyProvider, std::vector<std::string>> accessibleModelIds{};
  std::set<CLIIntegrationProvider> connectedIntegrations{};

  bool operator==(const ModelRouteAvailability&) const = default;
};

}  // namespace brivel::runtime
