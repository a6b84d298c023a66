#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app_runtime/accounts/cli_integration_provider.hpp"
#include "app_runtime/accounts/cli_integration_status.hpp"
#include "app_runtime/support/main_executor.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::runtime {

class Preferences;

/// Detects the logins of the Codex and Gemini command-line tools from their own credential
/// files (read only, never used or refreshed here) and keeps the user's switch per tool in the
/// preferences, under "cliIntegration.disabled".
///
/// One per process, created by the composition root; every member is used on the main thread,
/// and the few small file reads run there synchronously. Nothing throws.
class CLIIntegrations {
 public:
  using Completion = std::function<void()>;
  /// Started on the main thread after a switch changes and not awaited; `done` may be called
  /// from any thread.
  using ConfigChangedCallback = std::function<void(Completion done)>;

  /// Where the tools keep their logins and what names the Codex token's claims.
  struct Options {
    /// The folder holding ".codex" and ".gemini".
    std::filesystem::path home;
    /// The origin whose "/profile" and "/auth" URLs key the Codex access token's claims.
    std::string codexClaimsOrigin = "https://api.openai.com";
  };

  /// Every status `disconnected`; reads nothing yet.
  CLIIntegrations(Options options, std::shared_ptr<Preferences> preferences, MainExecutor main);

  /// One entry per tool. Observers hear of every per-tool store, even of an equal status.
  [[nodiscard]] const Observable<std::map<CLIIntegrationProvider, CLIIntegrationStatus>>& statuses()
      const {
    return statuses_;
  }

  void setOnConfigChanged(ConfigChangedCallback callback) {
    onConfigChanged_ = std::move(callback);
  }

  /// Recomputes every tool's status, Codex first. Does not call onConfigChanged.
  void refresh();
  /// Recomputes one tool's status and returns it. Does not call onConfigChanged.
  CLIIntegrationStatus verify(CLIIntegrationProvider provider);
  /// Switches a tool off (or back on), recomputes its status and starts onConfigChanged.
  void setDisabled(CLIIntegrationProvider provider, bool disabled);
  /// The switched-off tools, read from the preferences on every call.
  [[nodiscard]] std::set<CLIIntegrationProvider> disabledProviders() const;

  static constexpr std::string_view disabledStorageKey = "cliIntegration.disabled";

 private:
  [[nodiscard]] CLIIntegrationStatus computeStatus(CLIIntegrationProvider provider,
                                                   bool disabled) const;
  void store(CLIIntegrationProvider provider, const CLIIntegrationStatus& status);

  Options options_;
  std::shared_ptr<Preferences> preferences_;
  MainExecutor main_;
  Observable<std::map<CLIIntegrationProvider, CLIIntegrationStatus>> statuses_;
  ConfigChangedCallback onConfigChanged_;
};

}  // namespace brivel::runtime
