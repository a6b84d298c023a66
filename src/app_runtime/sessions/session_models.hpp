#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "agent/ai/model.hpp"
#include "agent/ai/route.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "app_runtime/models/built_in_routes.hpp"
#include "app_runtime/models/model_catalog_entry.hpp"
#include "app_runtime/models/model_selection.hpp"

namespace brivel::runtime {

struct ModelsCacheEntry;
struct ModelsCacheFile;

/// How a session turns a composer's model choice into the model its harness runs: the route
/// table, the catalogue's facts of each model (so the model carries its reasoning support,
/// input kinds, context window, output limit and prices) and the catalogue's default model
/// (the fallback before any choice). A plain value; a harness resolves the models its branches
/// name through a copy on its own threads, so the two functions must be callable from any
/// thread (catalogLookupOf gives such a lookup over a snapshot of the catalogue), and so must
/// customEndpoint.
struct SessionModels {
  /// The catalogue's facts of a model id; none when the catalogue does not list it.
  using CatalogLookup = std::function<std::optional<ModelCatalogEntry>(const std::string& id)>;
  /// The catalogue's default model; none when there is no default.
  using DefaultModel = std::function<std::optional<ModelSelection>()>;
  /// The custom endpoint stored with the key of an auth provider; none (or empty) where the
  /// route's own base URL applies.
  using EndpointLookup = std::function<std::optional<std::string>(const std::string& provider)>;

  /// The model a session falls back to while nothing is chosen and no catalogue default
  /// resolves: this one, on the Anthropic route.
  static constexpr const char* kFallbackModelId = "claude-sonnet-4-5";
  static constexpr const char* kFallbackRouteId = "anthropic";

  std::map<std::string, agent::RouteSpec> routes = BuiltInRoutes::shared();
  CatalogLookup catalogEntry{};
  DefaultModel defaultModel{};
  EndpointLookup customEndpoint{};

  /// The model of `selection` with the catalogue's facts, at the custom endpoint of its route's
  /// key when one is stored. A model the catalogue does not list reasons when `reasoning` is
  /// not off, as the composer offers the level it holds for such a model. Throws ResolverError
  /// for a route the table lacks or an endpoint a key must not be sent to (not https, nor http
  /// to this computer).
  [[nodiscard]] agent::Model resolve(const ModelSelection& selection,
                                     agent::ReasoningLevel reasoning) const;
  /// A model that can be routed: the catalogue's default when it resolves, else the fallback
  /// model on its route (never a model without api and base URL).
  [[nodiscard]] agent::Model fallback() const;
  /// The model a stored branch names by provider and id, on the route of that name (else the
  /// first route of that provider); none when no route serves the provider.
  [[nodiscard]] std::optional<agent::Model> resolveReference(const std::string& provider,
                                                             const std::string& modelId) const;
};

/// The catalogue's facts of one cached model: reasoning when it offers any level, prices
/// turned from dollars per token to dollars per million tokens (an unreadable price is 0).
[[nodiscard]] ModelCatalogEntry catalogEntryOf(const ModelsCacheEntry& entry);

/// A lookup over every model of `file` (the first source listing an id wins).
[[nodiscard]] SessionModels::CatalogLookup catalogLookupOf(const ModelsCacheFile& file);

}  // namespace brivel::runtime
