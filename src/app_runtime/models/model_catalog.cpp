/*
 * Keeps the published model list in step with the cache file, the route priority and the routes
 * open now. reload reads the cache, filters it and publishes the result. refresh fetches the
 * hosted list on the worker queue and hops back through the main executor to finishRefresh, which
 * files the entries by source, writes the cache and reloads. The worker gets copies and a weak
 * pointer, so the catalogue's own state is touched only on the main thread.
 */
#include "app_runtime/models/model_catalog.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include "app_runtime/models/model_catalog_fetchers.hpp"
#include "app_runtime/models/model_catalog_filter.hpp"
#include "app_runtime/models/route_priority.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/http/http_client.hpp"

namespace brivel::runtime {
namespace {

std::vector<AvailableModel> modelsOnKeyRoute(const std::vector<AvailableModel>& models,
                                             APIKeyProvider provider) {
  // The match relies on daemonProviderId giving the same ids that the route options carry.
  const auto route = daemonProviderId(provider);
  std::vector<AvailableModel> reached;
  for (const auto& model : models) {
    const bool hasRoute =
        std::any_of(model.routes.begin(), model.routes.end(),
                    [&](const RouteOption& option) { return option.route == route; });
    if (hasRoute) reached.push_back(model);
  }
  return reached;
}

}  // namespace

std::shared_ptr<ModelCatalog> ModelCatalog::create(AvailabilityProvider availability,
                                                   std::shared_ptr<const Preferences> preferences,
                                                   std::shared_ptr<platform::HttpClient> http,
                                                   MainExecutor main,
                                                   ModelCatalogSettings settings) {
  // refresh calls weak_from_this(), which needs an owning shared_ptr; std::make_shared could not
  // reach the private constructor.
  return std::shared_ptr<ModelCatalog>(new ModelCatalog(std::move(availability),
                                                        std::move(preferences), std::move(http),
                                                        std::move(main), std::move(settings)));
}

ModelCatalog::ModelCatalog(AvailabilityProvider availability,
                           std::shared_ptr<const Preferences> preferences,
                           std::shared_ptr<platform::HttpClient> http, MainExecutor main,
                           ModelCatalogSettings settings)
    : availability_(std::move(availability)),
      preferences_(std::move(preferences)),
      http_(std::move(http)),
      main_(std::move(main)),
      settings_(std::move(settings)),
      fetchCancellation_(std::make_shared<platform::CancellationSignal>()) {}

// The destructor body runs before any member is destroyed, so the signal fires before worker_
// joins its thread.
ModelCatalog::~ModelCatalog() { fetchCancellation_->cancel(); }

void ModelCatalog::reload(bool force) {
  std::error_code error;
  std::optional<std::filesystem::file_time_type> modified;
  const auto cache = cacheURL();
  // When the time cannot be read, as for a missing file, `modified` stays empty and the shortcut
  // below does not apply.
  if (const auto time = std::filesystem::last_write_time(cache, error); !error) modified = time;
  if (!force && modified && modified == lastLoadedMtime_ && !models_.value().empty()) return;

  const auto file = readCache(cache);
  // This time was taken before the read, so a file replaced in between is remembered under its
  // older time and the next unforced reload picks it up.
  lastLoadedMtime_ = modified;
  // The default first: whoever follows the models seeds from the default that goes with them.
  defaultModel_.set(readDefaultSelection());
  models_.set(ModelCatalogFilter::filteredModels(file, availability_(),
                                                 RoutePriority::read(*preferences_)));
}

std::vector<AvailableModel> ModelCatalog::availableModels(APIKeyProvider provider) const {
  return modelsOnKeyRoute(models_.value(), provider);
}

std::vector<AvailableModel> ModelCatalog::modelsForKey(APIKeyProvider provider,
                                                       const std::vector<std::string>& modelIds) {
  auto availability = availability_();
  // Only the local copy is changed: the key counts as stored and its reachable ids replace any
  // known for this provider. The filter still returns models of other routes, which
  // modelsOnKeyRoute then drops.
  availability.configuredKeys.insert(provider);
  availability.accessibleModelIds[provider] = modelIds;
  return modelsOnKeyRoute(ModelCatalogFilter::filteredModels(readCache(cacheURL()), availability,
                                                             RoutePriority::read(*preferences_)),
                          provider);
}

void ModelCatalog::refresh(Completion done) {
  if (isRefreshing_.value()) {
    if (done) done();
    return;
  }
  // Set before the job is posted, so a further call on the main thread cannot start a second
  // fetch; no lock is needed.
  isRefreshing_.set(true);
  worker_.post([http = http_, origin = settings_.hostedOrigin, cancellation = fetchCancellation_,
                main = main_, weak = weak_from_this(), done = std::move(done)]() mutable {
    FetchOutcome outcome;
    try {
      outcome.entries = ModelCatalogFetchers::fetchBrivel(*http, *cancellation, origin);
    } catch (const std::exception& error) {
      // The failure travels as text to the main thread, so finishRefresh runs for it too and can
      // clear the refreshing flag.
      outcome.error = error.what();
    }
    main.post([weak, outcome = std::move(outcome), done = std::move(done)]() mutable {
      // If the catalogue is gone by now, the outcome is dropped and `done` does not run; otherwise
      // the locked pointer keeps it alive through the call.
      if (const auto self = weak.lock()) self->finishRefresh(std::move(outcome), done);
    });
  });
}

void ModelCatalog::finishRefresh(FetchOutcome outcome, const Completion& done) {
  if (outcome.error) {
    lastError_.set("Model catalog refresh failed: " + *outcome.error);
  } else {
    // Availability is judged now, after the fetch: a key stored meanwhile counts.
    const auto availability = availability_();
    std::map<std::string, std::vector<ModelsCacheEntry>> sections;
    for (const auto& entry : outcome.entries) {
      for (const auto& descriptor : ModelCatalogFilter::availableRoutes(entry, availability)) {
        // An entry is copied once for each open route, under that route's source name; one without
        // an open route is left out of the cache.
        sections[descriptor.sourceName].push_back(entry);
      }
    }
    // Forced, so the new content shows even if the file's modification time came out unchanged.
    // After a failed write the previous list stays.
    if (writeCache(sections)) reload(true);
  }
  // Cleared before `done` runs, so the callback can start another refresh.
  isRefreshing_.set(false);
  if (done) done();
}

void ModelCatalog::routesChanged(Completion done) {
  reload(true);
  refresh(std::move(done));
}

void ModelCatalog::accountSessionChanged() { routesChanged(); }

}  // namespace brivel::runtime
