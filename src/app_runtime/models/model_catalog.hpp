#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_runtime/accounts/api_key_provider.hpp"
#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/built_in_routes.hpp"
#include "app_runtime/models/model_route_availability.hpp"
#include "app_runtime/models/model_selection.hpp"
#include "app_runtime/models/models_cache_file.hpp"
#include "app_runtime/models/models_catalog_seed.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "app_runtime/support/main_executor.hpp"
#include "app_runtime/support/observable.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::platform {
class HttpClient;
}

namespace brivel::runtime {

class Preferences;

/// Where the catalogue keeps its files and finds its sources.
struct ModelCatalogSettings {
  /// Holds "models_cache.json" and "settings.json" (the engine's global directory).
  std::filesystem::path globalDir;
  /// The hosted service whose model list a refresh fetches.
  std::string hostedOrigin = std::string(BuiltInRoutes::kHostedOrigin);
  /// The seed document used when the cache is missing or empty; the one compiled into the
  /// program unless a test gives another.
  std::string seed = std::string(modelsCatalogSeed());
  /// The most bytes the cache is read to, and so written to: the catalogue of every provider's
  /// models is a few megabytes.
  std::size_t maxCacheBytes = std::size_t{64} << 20;
};

/// The app's one list of the models the user can pick, each with the routes that reach it
/// right now (the hosted route while signed in, a route per stored key, per connected
/// command-line tool), kept in the cache file, seeded from the program and refreshed from the
/// hosted model list. Also holds the default model of "settings.json".
///
/// One per process, owned by the composition root through a shared_ptr (its background fetch
/// reports back through a weak reference). Every member is used on the main thread; no
/// operation throws: failures show in lastError().
class ModelCatalog : public std::enable_shared_from_this<ModelCatalog> {
 public:
  using Completion = std::function<void()>;
  /// Which routes are open at the moment of asking; called on the main thread at each load
  /// and refresh (the composition root reads the account, the key store and the integrations).
  using AvailabilityProvider = std::function<ModelRouteAvailability()>;

  [[nodiscard]] static std::shared_ptr<ModelCatalog> create(
      AvailabilityProvider availability, std::shared_ptr<const Preferences> preferences,
      std::shared_ptr<platform::HttpClient> http, MainExecutor main, ModelCatalogSettings settings);
  ~ModelCatalog();
  ModelCatalog(const ModelCatalog&) = delete;
  ModelCatalog& operator=(const ModelCatalog&) = delete;

  [[nodiscard]] const Observable<std::vector<AvailableModel>>& models() const { return models_; }
  /// An empty id means there is no default.
  [[nodiscard]] const Observable<ModelSelection>& defaultModel() const { return defaultModel_; }
  [[nodiscard]] const Observable<bool>& isRefreshing() const { return isRefreshing_; }
  [[nodiscard]] const Observable<std::optional<std::string>>& lastError() const {
    return lastError_;
  }

  /// Rebuilds `models` from the cache (or the seed) under the routes open now, and reads the
  /// default model. Without `force`, returns at once when the cache file's modification time
  /// is the one last loaded and the list is not empty.
  void reload(bool force = false);
  /// The models that have a route of `provider`'s key, in list order.
  [[nodiscard]] std::vector<AvailableModel> availableModels(APIKeyProvider provider) const;
  /// The models `provider`'s key route would carry if a key reaching `modelIds` were stored
  /// with the routes open now, in list order; reads the cache, changes nothing.
  [[nodiscard]] std::vector<AvailableModel> modelsForKey(APIKeyProvider provider,
                                                         const std::vector<std::string>& modelIds);

  /// Fetches the hosted list, files each entry under every route open when it arrives, writes
  /// the cache and reloads. Only one runs at a time: a call while one runs returns at once
  /// (calling `done` at once). `done` runs on the main thread when the refresh has ended.
  void refresh(Completion done = {});
  /// A key, an integration or the account changed which routes are open: reloads at once, so
  /// the list follows without waiting for the network (a refresh that fails, as it does for
  /// anyone not signed in, would otherwise leave the old routes), then refreshes. `done` runs
  /// when the refresh has ended.
  void routesChanged(Completion done = {});
  /// Someone signed in or out (ModelCatalogAccountLink tells): routesChanged(), since a cache
  /// written while nobody was signed in holds no hosted models for a reload to show.
  void accountSessionChanged();

  /// Makes `selection` the default and stores it as "<id>:<route>" under "default_model" of
  /// "settings.json", keeping every other key of that file. A file that is not a JSON object
  /// is left as it is and the failure shows in lastError.
  void persistDefault(const ModelSelection& selection);

  [[nodiscard]] std::filesystem::path cacheURL() const;
  [[nodiscard]] std::filesystem::path settingsURL() const;
  /// The seed document; none when it does not decode.
  [[nodiscard]] std::optional<ModelsCacheFile> bundledSeed() const;
  /// The cache at `path`; the seed (else an empty file) when it is missing, empty or invalid,
  /// an invalid one also recorded in lastError.
  [[nodiscard]] ModelsCacheFile readCache(const std::filesystem::path& path);
  /// Replaces the cache with exactly these sources, atomically; false (recorded) on failure.
  /// Written indented with sorted keys where that stays within maxCacheBytes, else without
  /// white space; a cache that would pass the bound even so is not written.
  [[nodiscard]] bool writeCache(const std::map<std::string, std::vector<ModelsCacheEntry>>& sections);
  /// "<id>:<route>" of "settings.json" split at its last ":"; else an empty id on "brivel".
  [[nodiscard]] ModelSelection readDefaultSelection() const;

 private:
  ModelCatalog(AvailabilityProvider availability, std::shared_ptr<const Preferences> preferences,
               std::shared_ptr<platform::HttpClient> http, MainExecutor main,
               ModelCatalogSettings settings);

  struct FetchOutcome {
    std::vector<ModelsCacheEntry> entries;
    std::optional<std::string> error;
  };
  void finishRefresh(FetchOutcome outcome, const Completion& done);

  AvailabilityProvider availability_;
  std::shared_ptr<const Preferences> preferences_;
  std::shared_ptr<platform::HttpClient> http_;
  MainExecutor main_;
  ModelCatalogSettings settings_;
  Observable<std::vector<AvailableModel>> models_;
  Observable<ModelSelection> defaultModel_{ModelSelection{"", "brivel"}};
  Observable<bool> isRefreshing_{false};
  Observable<std::optional<std::string>> lastError_;
  std::optional<std::filesystem::file_time_type> lastLoadedMtime_;
  // Fired on destruction, so a fetch in flight ends at once instead of holding up the join.
  std::shared_ptr<platform::CancellationSignal> fetchCancellation_;
  // Last, so its thread is joined before the state above goes.
  BackgroundQueue worker_;
};

}  // namespace brivel::runtime
