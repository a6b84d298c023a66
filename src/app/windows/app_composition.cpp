/*
 * Builds the app's services in order of need, joins them with callbacks and runs the start-up. The
 * account and the catalogue refer to each other through weak pointers, so neither callback keeps
 * the other service alive. bootstrap() goes through its steps in turn, then begins two loads that
 * meet at a counter, and finishBootstrap() marks the app ready and releases the waiting callers.
 * listSessionsAhead() can provide one of those two loads early. Callbacks that capture the
 * composition itself first check a weak pointer to the status, which tells them whether it still
 * exists.
 */
#include "app/windows/app_composition.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "agent/ai/stream_registry.hpp"
#include "agent/config/paths.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/provider/auth/auth_storage.hpp"
#include "agent/session/agent_history_files.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "app/core/desktop_workspace_defaults.hpp"
#include "app/platform/qt_image_codec.hpp"
#include "app_runtime/accounts/account.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/accounts/backend_auth_client.hpp"
#include "app_runtime/accounts/backend_config.hpp"
#include "app_runtime/accounts/cli_integrations.hpp"
#include "app_runtime/accounts/credential_bridge.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/models/model_catalog_account_link.hpp"
#include "app_runtime/models/models_cache_file.hpp"
#include "app_runtime/models/register_built_in_stream_providers.hpp"
#include "app_runtime/sessions/catalog_facts.hpp"
#include "app_runtime/support/preferences.hpp"

namespace brivel::app {

namespace {

// The credential provider of the hosted route: the signed-in user's token is its key.
constexpr std::string_view kHostedCredentialProvider = "brivel";

}  // namespace

AppComposition::AppComposition(Options options) : options_(std::move(options)) {
  const auto globalDir = agent::Paths::globalDir(options_.home);
  // The app's folder holds its settings, logins and sessions; an earlier version or another
  // writer (the settings file) may have made it wider.
  agent::history_files::narrowPrivateDirectory(globalDir);
  // Preferences and credential storage come first because the account, keys, integrations and
  // catalogue below are given one or the other.
  preferences_ = std::make_shared<runtime::Preferences>(options_.preferencesFile);
  authStorage_ = std::make_shared<agent::AuthStorage>(options_.keychain, options_.http);
  registry_ = std::make_shared<agent::StreamRegistry>();
  account_ = runtime::Account::create(
      std::make_shared<runtime::BackendAuthClient>(
          runtime::BackendAuthClient::Options{.config = runtime::BackendConfig::load(*preferences_)},
          options_.http, options_.keychain),
      preferences_, options_.main);
  credentialBridge_ = runtime::CredentialBridge::create(globalDir, options_.main);
  apiKeys_ = runtime::APIKeys::create(authStorage_, options_.main);
  cliIntegrations_ = std::make_shared<runtime::CLIIntegrations>(
      runtime::CLIIntegrations::Options{.home = options_.home}, preferences_, options_.main);
  // Each call takes a fresh snapshot of the account, keys and integrations. A service that is
  // already gone leaves its part of the availability at the default.
  catalog_ = runtime::ModelCatalog::create(
      [account = std::weak_ptr(account_), apiKeys = std::weak_ptr(apiKeys_),
       integrations = std::weak_ptr(cliIntegrations_)] {
        runtime::ModelRouteAvailability availability;
        if (const auto holder = account.lock()) {
          availability.isSignedIn = holder->currentUser().value().has_value();
        }
        if (const auto keys = apiKeys.lock()) {
          availability.configuredKeys = keys->configured().value();
          availability.accessibleModelIds = keys->accessibleModelIds().value();
        }
        if (const auto tools = integrations.lock()) {
          for (const auto& [provider, status] : tools->statuses().value()) {
            if (status.connected) availability.connectedIntegrations.insert(provider);
          }
        }
        return availability;
      },
      preferences_, options_.http, options_.main,
      runtime::ModelCatalogSettings{.globalDir = globalDir, .hostedOrigin = options_.hostedOrigin});
  // Every change of keys or integrations changes the routes the catalogue offers.
  const auto refreshCatalog = [catalog = std::weak_ptr(catalog_)](auto done) {
    if (const auto held = catalog.lock()) {
      held->routesChanged([done] { done(); });
    } else {
      // The caller waits for this completion, so it runs even when there is no catalogue left to
      // tell.
      done();
    }
  };
  apiKeys_->setOnConfigChanged(refreshCatalog);
  cliIntegrations_->setOnConfigChanged(refreshCatalog);
  catalogAccountLink_ = std::make_unique<runtime::ModelCatalogAccountLink>(account_, catalog_);
  // Until start-up, a refreshed account only has the catalogue read its cache again; bootstrap()
  // has it fetch the hosted list from then on.
  account_->setOnRefreshed([catalog = std::weak_ptr(catalog_)](const Completion& refreshed) {
    if (const auto held = catalog.lock()) held->reload(true);
    refreshed();
  });

  library_ =
      options_.library
          ? options_.library
          : std::make_shared<agent::FileSessionLibrary>(agent::Paths::sessionsDir(globalDir));
  runtime::SessionModels models;
  models.routes = options_.routes;
  // Sessions resolve models on their own threads, so they read the catalogue through a copy
  // kept in step with it here.
  catalogFacts_ = std::make_shared<runtime::CatalogFacts>();
  // The callback shares ownership of the facts, so a session's thread can go on reading them after
  // the composition has gone.
  models.catalogEntry = [facts = catalogFacts_](const std::string& id) { return facts->entry(id); };
  models.defaultModel = [facts = catalogFacts_] { return facts->defaultModel(); };
  (void)catalog_->models().subscribe(
      [facts = catalogFacts_, catalog = std::weak_ptr(catalog_)](const auto&) {
        // The notified value is not used; the lookup is rebuilt from the catalogue's cache. The
        // subscription is never ended, which is why it holds the catalogue weakly: a strong
        // pointer would have the catalogue own itself.
        if (const auto held = catalog.lock()) {
          facts->setLookup(runtime::catalogLookupOf(held->readCache(held->cacheURL())));
        }
      });
  (void)catalog_->defaultModel().subscribe(
      [facts = catalogFacts_](const runtime::ModelSelection& chosen) {
        facts->setDefaultModel(chosen);
      });
  // A key saved with a custom endpoint reaches its sessions there.
  models.customEndpoint = [auth = authStorage_](const std::string& provider) {
    return auth->baseURL(provider);
  };
  // bindings() reads registry_, authStorage_ and library_, so all three must be set before this
  // call.
  sessions_ = runtime::SessionStore::create(bindings({}), options_.main, std::move(models));
  installSessionHandOff();
}

// Defined here, where ModelCatalogAccountLink is a complete type; the header only declares it, and
// the unique_ptr needs the full type to delete it.
AppComposition::~AppComposition() = default;

agent::RuntimeBindings AppComposition::bindings(const std::string& cwd) const {
  return agent::RuntimeBindings(
      registry_,
      [] {
        // This is a factory: each call makes a new set of tools with an image codec of its own.
        return agent::PosixToolset(std::make_shared<const QtImageCodec>()).makeTools();
      },
      std::make_shared<agent::PosixExecutionEnv>(cwd), authStorage_,
      library_, agent::Paths::globalDir(options_.home), cwd);
}

void AppComposition::installSessionHandOff() {
  account_->setOnSessionChanged(
      [bridge = credentialBridge_, auth = authStorage_, status = std::weak_ptr(status_)](
          const std::optional<runtime::BackendSession>& session, const Completion& done) {
        const auto provider = std::string(kHostedCredentialProvider);
        // The token reaches the agent whatever became of the file: a failed write is reported,
        // it does not sign the user out of the hosted route.
        bridge->setBrivelSession(
            session, [weakBridge = std::weak_ptr(bridge), auth, status, provider,
                      token = session ? std::optional(session->accessToken) : std::nullopt,
                      done](bool written) {
              // The bridge runs this callback itself, so it is held weakly here and a pending
              // write does not keep it alive.
              const auto heldBridge = weakBridge.lock();
              if (const auto held = status.lock()) {
                // A successful write clears an earlier error. A failed one shows the bridge's last
                // error, or none if the bridge has gone and cannot be asked.
                held->credentialError.set(written || !heldBridge
                                              ? std::nullopt
                                              : heldBridge->lastError().value());
              }
              // The token was copied out before the write began, so this does not depend on the
              // session reference still being valid. Signed out means no token, and the hosted
              // route's key is removed.
              if (token) {
                auth->setRuntimeApiKey(*token, provider);
              } else {
                auth->clearOverride(provider);
              }
              done();
            });
      });
}

void AppComposition::prepareDefaultWorkspace() {
  try {
    sessions_->addWorkspace(DesktopWorkspaceDefaults::ensureDefaultWorkspaceExists(options_.home));
    // A later success clears the error of an earlier attempt, as when completeSignedInBootstrap()
    // tries again. Exceptions end here, so a failed workspace does not stop the start-up.
    status_->appError.set(std::nullopt);
  } catch (const std::exception& failure) {
    status_->appError.set(std::string("Default workspace setup failed: ") + failure.what());
  }
}

void AppComposition::bootstrap(Completion done) {
  if (bootstrap_ == Bootstrap::finished) {
    if (done) done();
    return;
  }
  // Queued before the check for a running start-up, so a second caller's completion is released by
  // the same run.
  if (done) bootstrapWaiters_.push_back(std::move(done));
  if (bootstrap_ == Bootstrap::running) return;
  // Set before the first step, so a call made from within one of the steps only joins the waiters.
  bootstrap_ = Bootstrap::running;

  prepareDefaultWorkspace();
  if (options_.startUpdater) options_.startUpdater();
  // The session kept from an earlier run signs the user in again.
  account_->bootstrap();
  // Replaces the handler set in the constructor. The account's completion now goes to the
  // catalogue's refresh, or runs at once if the catalogue has gone.
  account_->setOnRefreshed([catalog = std::weak_ptr(catalog_)](const Completion& refreshed) {
    if (const auto held = catalog.lock()) {
      held->refresh(refreshed);
      return;
    }
    refreshed();
  });
  try {
    runtime::registerBuiltInStreamProviders(*registry_, authStorage_, options_.http, {});
  } catch (const std::exception& failure) {
    // The failure is recorded and the start-up goes on, so the app still becomes ready without
    // these providers.
    status_->bootstrapError.set(std::string("Provider registration failed: ") + failure.what());
  }
  // The keys and the session list load side by side; the app is ready once both have.
  auto remaining = std::make_shared<int>(2);
  // The count goes from 2 to 1 on the first load and to 0 on the second, which finishes the
  // start-up. The status is checked first because an expired one means the composition, and with
  // it the captured pointer, is gone. A finished early listing calls this at once from
  // loadSessions(), which is why the count is complete before either load begins.
  const auto loaded = [this, remaining, alive = std::weak_ptr(status_)] {
    if (alive.expired() || --*remaining > 0) return;
    finishBootstrap();
  };
  apiKeys_->bootstrap(loaded);
  loadSessions(loaded);
}

void AppComposition::listSessionsAhead() {
  // Once bootstrap() has begun it reads the sessions itself, so a listing asked for then, or a
  // second time, does nothing.
  if (listingAhead_ != ListingAhead::none || bootstrap_ != Bootstrap::notStarted) return;
  listingAhead_ = ListingAhead::running;
  sessions_->reload([this, alive = std::weak_ptr(status_)] {
    if (alive.expired()) return;
    // Marked finished before the waiters run, so a loadSessions() call from one of them completes
    // at once. The waiters are moved out first, so the loop walks a list nothing else can change.
    listingAhead_ = ListingAhead::finished;
    const auto waiters = std::move(listingWaiters_);
    listingWaiters_.clear();
    for (const auto& waiter : waiters) waiter();
  });
}

void AppComposition::loadSessions(Completion done) {
  switch (listingAhead_) {
    case ListingAhead::running:
      listingWaiters_.push_back(std::move(done));
      return;
    case ListingAhead::finished:
      done();
      return;
    case ListingAhead::none:
      sessions_->reload(std::move(done));
      return;
  }
}

void AppComposition::finishBootstrap() {
  // bootstrap_ is still running at this point, so an observer that calls bootstrap() during this
  // change joins the waiters released below.
  status_->ready.set(true);
  cliIntegrations_->refresh();
  // Forced: the keys just loaded change which models are offered, though the cache file may be
  // the one already read.
  catalog_->reload(true);
  catalog_->refresh();
  // Set before the waiters run: one that calls bootstrap() again has its completion run at once
  // instead of being queued with no run left to release it.
  bootstrap_ = Bootstrap::finished;
  const auto waiters = std::move(bootstrapWaiters_);
  bootstrapWaiters_.clear();
  for (const auto& waiter : waiters) waiter();
}

void AppComposition::completeSignedInBootstrap(Completion done) {
  prepareDefaultWorkspace();
  // Reloads directly and not through loadSessions(), which would take a finished early listing as
  // it is and read nothing new.
  sessions_->reload(std::move(done));
}

}  // namespace brivel::app
