#include "app/windows/app_composition.hpp"

#include <utility>

#include "agent/ai/stream_registry.hpp"
#include "agent/config/paths.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/provider/auth/auth_storage.hpp"
#include "agent/session/agent_history_files.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "app/platform/qt_image_codec.hpp"
#include "app_runtime/accounts/account.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/accounts/backend_auth_client.hpp"
#include "app_runtime/accounts/backend_config.hpp"
#include "app_runtime/accounts/cli_integrations.hpp"
#include "app_runtime/models/model_catalog.hpp"
#include "app_runtime/models/model_catalog_account_link.hpp"
#include "app_runtime/models/models_cache_file.hpp"
#include "app_runtime/models/register_built_in_stream_providers.hpp"
#include "app_runtime/sessions/catalog_facts.hpp"
#include "app_runtime/support/preferences.hpp"

namespace brivel::app {

AppComposition::AppComposition(Options options) : options_(std::move(options)) {
  const auto globalDir = agent::Paths::globalDir(options_.home);
  // The app's folder holds its settings, logins and sessions; an earlier version or another
  // writer (the settings file) may have made it wider.
  agent::history_files::narrowPrivateDirectory(globalDir);
  preferences_ = std::make_shared<runtime::Preferences>(options_.preferencesFile);
  authStorage_ = std::make_shared<agent::AuthStorage>(options_.keychain, options_.http);
  registry_ = std::make_shared<agent::StreamRegistry>();
  account_ = runtime::Account::create(
      std::make_shared<runtime::BackendAuthClient>(
          runtime::BackendAuthClient::Options{.config = runtime::BackendConfig::load(*preferences_)},
          options_.http, options_.keychain),
      preferences_, options_.main);
  apiKeys_ = runtime::APIKeys::create(authStorage_, options_.main);
  cliIntegrations_ = std::make_shared<runtime::CLIIntegrations>(
      runtime::CLIIntegrations::Options{.home = options_.home}, preferences_, options_.main);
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
      done();
    }
  };
  apiKeys_->setOnConfigChanged(refreshCatalog);
  cliIntegrations_->setOnConfigChanged(refreshCatalog);
  catalogAccountLink_ = std::make_unique<runtime::ModelCatalogAccountLink>(account_, catalog_);

  library_ = std::make_shared<agent::FileSessionLibrary>(agent::Paths::sessionsDir(globalDir));
  runtime::SessionModels models;
  models.routes = options_.routes;
  // Sessions resolve models on their own threads, so they read the catalogue through a copy
  // kept in step with it here.
  catalogFacts_ = std::make_shared<runtime::CatalogFacts>();
  models.catalogEntry = [facts = catalogFacts_](const std::string& id) { return facts->entry(id); };
  models.defaultModel = [facts = catalogFacts_] { return facts->defaultModel(); };
  (void)catalog_->models().subscribe(
      [facts = catalogFacts_, catalog = std::weak_ptr(catalog_)](const auto&) {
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
  sessions_ = runtime::SessionStore::create(bindings({}), options_.main, std::move(models));
}

AppComposition::~AppComposition() = default;

agent::RuntimeBindings AppComposition::bindings(const std::string& cwd) const {
  return agent::RuntimeBindings(
      registry_,
      [] {
        return agent::PosixToolset(std::make_shared<const QtImageCodec>()).makeTools();
      },
      std::make_shared<agent::PosixExecutionEnv>(cwd), authStorage_,
      library_, agent::Paths::globalDir(options_.home), cwd);
}

void AppComposition::bootstrap() {
  if (isBootstrapped_) return;
  isBootstrapped_ = true;
  runtime::registerBuiltInStreamProviders(*registry_, authStorage_, options_.http, {});
  apiKeys_->bootstrap([catalog = std::weak_ptr(catalog_)] {
    if (const auto held = catalog.lock()) held->reload(true);
  });
  cliIntegrations_->refresh();
  // The session kept from an earlier run signs the user in again.
  account_->bootstrap();
  catalog_->reload(true);
  sessions_->reload();
}

}  // namespace brivel::app
