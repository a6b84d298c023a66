#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_status.hpp"
#include "app/core/session_starts.hpp"
#include "app/core/settings_routing.hpp"
#include "app_runtime/models/built_in_routes.hpp"
#include "app_runtime/support/main_executor.hpp"
#include "app_runtime/sessions/session_store.hpp"

namespace brivel::platform {
class HttpClient;
class Keychain;
}  // namespace brivel::platform

namespace brivel::agent {
class AuthStorage;
class SessionLibrary;
class StreamRegistry;
}  // namespace brivel::agent

namespace brivel::runtime {
class Account;
class APIKeys;
class CatalogFacts;
class CLIIntegrations;
class CredentialBridge;
class ModelCatalog;
class ModelCatalogAccountLink;
class Preferences;
}  // namespace brivel::runtime

namespace brivel::app {

/// The app's services, made once per process in a fixed order, wired to each other and kept
/// until the process ends; windows are handed what they need from here. Making them starts no
/// work; bootstrap() loads keys, integrations, the catalogue and the session library, once.
/// The signed-in account's session reaches the credentials file and the hosted route's key
/// from here. Main thread only.
class AppComposition {
 public:
  using Completion = std::function<void()>;

  struct Options {
    /// The user's home: ".brivel" (catalogue, session library) and the integrations' folders.
    std::filesystem::path home;
    std::filesystem::path preferencesFile;
    std::shared_ptr<platform::Keychain> keychain;
    std::shared_ptr<platform::HttpClient> http;
    runtime::MainExecutor main;
    /// The hosted service whose model list the catalogue fetches.
    std::string hostedOrigin = std::string(runtime::BuiltInRoutes::kHostedOrigin);
    /// The route table live sessions resolve their models over.
    std::map<std::string, agent::RouteSpec> routes = runtime::BuiltInRoutes::shared();
    /// Starts the software-update check; bootstrap() calls it once, right after the default
    /// workspace. Empty: no updates.
    std::function<void()> startUpdater = {};
    /// The stored sessions. Empty: the library under `home`. The program hands in one that
    /// began listing them as it started (ListedAheadSessionLibrary), over that same folder.
    std::shared_ptr<agent::SessionLibrary> library = {};
  };

  explicit AppComposition(Options options);
  ~AppComposition();
  AppComposition(const AppComposition&) = delete;
  AppComposition& operator=(const AppComposition&) = delete;

  /// The start-up, run once whoever asks: the default workspace, the updater, the account,
  /// the model providers, then the stored keys and the session list together. Once both have
  /// loaded the status turns ready, the integrations and the catalogue's cache are read and
  /// the hosted model list is fetched (not awaited). `done` runs when the app is ready; a call
  /// while the start-up runs waits for the same run, a later one is done at once.
  void bootstrap(Completion done = {});
  /// Starts listing the stored sessions ahead of bootstrap(), which then takes this listing
  /// instead of reading them again: started before the first window is built, the listing
  /// runs beside it, and the window's first frame can already show the sessions.
  void listSessionsAhead();
  /// Creates the default workspace and lists it; a failure shows as the app error.
  void prepareDefaultWorkspace();
  /// After a sign-in: the default workspace again, and the session list read afresh.
  void completeSignedInBootstrap(Completion done = {});

  /// Whether the app is ready and what went wrong outside any one service.
  [[nodiscard]] AppStatus& status() noexcept { return *status_; }

  /// What a live session of `cwd` runs on: the shared registry, credentials and library, the
  /// tools, and an execution environment in that folder.
  [[nodiscard]] agent::RuntimeBindings bindings(const std::string& cwd) const;

  [[nodiscard]] const std::filesystem::path& home() const noexcept { return options_.home; }
  [[nodiscard]] const runtime::MainExecutor& mainExecutor() const noexcept {
    return options_.main;
  }
  [[nodiscard]] const std::shared_ptr<platform::HttpClient>& http() const noexcept {
    return options_.http;
  }
  /// The app's one request for a settings tab.
  [[nodiscard]] SettingsRouting& settingsRouting() noexcept { return settingsRouting_; }
  [[nodiscard]] const std::shared_ptr<runtime::Preferences>& preferences() const noexcept {
    return preferences_;
  }
  [[nodiscard]] const std::shared_ptr<agent::AuthStorage>& authStorage() const noexcept {
    return authStorage_;
  }
  [[nodiscard]] const std::shared_ptr<runtime::APIKeys>& apiKeys() const noexcept {
    return apiKeys_;
  }
  [[nodiscard]] const std::shared_ptr<runtime::CLIIntegrations>& cliIntegrations() const noexcept {
    return cliIntegrations_;
  }
  [[nodiscard]] const std::shared_ptr<runtime::ModelCatalog>& catalog() const noexcept {
    return catalog_;
  }
  [[nodiscard]] const std::shared_ptr<runtime::Account>& account() const noexcept {
    return account_;
  }
  [[nodiscard]] const std::shared_ptr<runtime::CredentialBridge>& credentialBridge()
      const noexcept {
    return credentialBridge_;
  }
  [[nodiscard]] const std::shared_ptr<runtime::SessionStore>& sessions() const noexcept {
    return sessions_;
  }
  [[nodiscard]] SessionStarts& starts() noexcept { return starts_; }

 private:
  enum class Bootstrap { notStarted, running, finished };
  enum class ListingAhead { none, running, finished };

  /// The account's session (none when signed out) to the credentials file and as the hosted
  /// route's run-time key.
  void installSessionHandOff();
  void finishBootstrap();
  /// Runs `done` once the session list has loaded: the listing made ahead, or a new one.
  void loadSessions(Completion done);

  Options options_;
  // Shared so that a credentials write finishing after the app is gone finds no status.
  std::shared_ptr<AppStatus> status_ = std::make_shared<AppStatus>();
  SettingsRouting settingsRouting_;
  std::shared_ptr<runtime::Preferences> preferences_;
  std::shared_ptr<agent::AuthStorage> authStorage_;
  std::shared_ptr<agent::StreamRegistry> registry_;
  std::shared_ptr<runtime::Account> account_;
  std::shared_ptr<runtime::CredentialBridge> credentialBridge_;
  std::shared_ptr<runtime::APIKeys> apiKeys_;
  std::shared_ptr<runtime::CLIIntegrations> cliIntegrations_;
  std::shared_ptr<runtime::ModelCatalog> catalog_;
  std::unique_ptr<runtime::ModelCatalogAccountLink> catalogAccountLink_;
  std::shared_ptr<runtime::CatalogFacts> catalogFacts_;
  std::shared_ptr<agent::SessionLibrary> library_;
  std::shared_ptr<runtime::SessionStore> sessions_;
  SessionStarts starts_;
  Bootstrap bootstrap_ = Bootstrap::notStarted;
  std::vector<Completion> bootstrapWaiters_;
  ListingAhead listingAhead_ = ListingAhead::none;
  std::vector<Completion> listingWaiters_;
};

}  // namespace brivel::app
