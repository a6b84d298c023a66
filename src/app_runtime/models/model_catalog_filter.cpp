/*
 * Turns cached model lists, filed by source, into the sorted rows a user can pick. filteredModels
 * asks routeDescriptor whether a source is open, drops entries that the key's verified ids do not
 * pass, merges the rest by model id, and sorts first the routes of each model and then the models.
 * availableRoutes works the other way, from one entry to the sources it belongs under, and builds
 * its descriptors with the same helpers. No state is kept between calls.
 */
#include "app_runtime/models/model_catalog_filter.hpp"

#include <algorithm>
#include <unordered_map>

#include "app_runtime/models/route_priority.hpp"

namespace brivel::runtime {
namespace {

RouteDescriptor brivelRouteDescriptor() {
  return {"brivel", "brivel", ModelRouteKind::brivel, "Brivel"};
}

RouteDescriptor apiKeyRouteDescriptor(APIKeyProvider provider) {
  const auto id = std::string(daemonProviderId(provider));
  return {id, id, ModelRouteKind::apiKey, std::string(displayName(provider)) + " API Key"};
}

// A known route whose integration is not connected gives none, just as an unknown id does, so
// callers cannot tell the two apart.
std::optional<RouteDescriptor> commandLineRouteDescriptor(std::string_view routeId,
                                                          const ModelRouteAvailability& open) {
  const auto isConnected = [&](CLIIntegrationProvider provider) {
    return open.connectedIntegrations.contains(provider);
  };
  if (routeId == "openai-codex" && isConnected(CLIIntegrationProvider::codex)) {
    return RouteDescriptor{"openai-codex", "openai-codex", ModelRouteKind::cli, "Codex CLI"};
  }
  if (routeId == "google-code-assist" && isConnected(CLIIntegrationProvider::gemini)) {
    return RouteDescriptor{"google-code-assist", "google-code-assist", ModelRouteKind::cli,
                           "Gemini CLI"};
  }
  return std::nullopt;
}

// The last non-empty piece of the id split at "/"; the whole id when there is none.
std::string_view lastIdPiece(std::string_view id) {
  // Trailing slashes go first, so "a/b/" gives "b". An id made only of slashes trims to nothing
  // and is returned whole.
  auto trimmed = id;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed.empty()) return id;
  const auto slash = trimmed.rfind('/');
  return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

// One model id while sources are being merged. The entry pointer refers into the ModelsCacheFile
// given to filteredModels, so an aggregate must not outlive that file.
struct CatalogAggregate {
  const ModelsCacheEntry* entry;
  std::vector<RouteOption> routes;
};

// Vendors outside the priority list all share one rank, so the provider name must be compared next
// to keep each vendor's models together. A missing release counts as 0 and sorts after any
// positive one. Ids compare as text, descending: "m-2" comes before "m-10".
bool comesBeforeInCatalog(const AvailableModel& left, const AvailableModel& right) {
  const auto leftRank = ModelCatalogFilter::priorityRank(left.provider);
  const auto rightRank = ModelCatalogFilter::priorityRank(right.provider);
  if (leftRank != rightRank) return leftRank < rightRank;
  if (left.provider != right.provider) return left.provider < right.provider;
  const auto leftReleased = left.released.value_or(0);
  const auto rightReleased = right.released.value_or(0);
  if (leftReleased != rightReleased) return leftReleased > rightReleased;
  return left.modelId > right.modelId;
}

}  // namespace

std::optional<RouteDescriptor> ModelCatalogFilter::routeDescriptor(
    std::string_view sourceName, const ModelRouteAvailability& availability) {
  if (sourceName == "brivel") {
    if (availability.isSignedIn) return brivelRouteDescriptor();
    return std::nullopt;
  }
  // A source that names a key provider is settled here: without a configured key it is closed, and
  // the command-line routes are not tried.
  if (const auto provider = apiKeyProviderFromString(sourceName)) {
    if (availability.configuredKeys.contains(*provider)) return apiKeyRouteDescriptor(*provider);
    return std::nullopt;
  }
  return commandLineRouteDescriptor(sourceName, availability);
}

std::vector<RouteDescriptor> ModelCatalogFilter::availableRoutes(
    const ModelsCacheEntry& entry, const ModelRouteAvailability& availability) {
  std::vector<RouteDescriptor> routes;
  // The entry's own vendor key may be the OpenRouter key that is added again below, and cliRoutes
  // may repeat an id; the search keeps one descriptor of each.
  const auto add = [&routes](RouteDescriptor descriptor) {
    if (std::find(routes.begin(), routes.end(), descriptor) == routes.end()) {
      routes.push_back(std::move(descriptor));
    }
  };
  if (availability.isSignedIn) add(brivelRouteDescriptor());
  if (const auto provider = apiKeyProviderFromString(entry.provider)) {
    if (availability.configuredKeys.contains(*provider)) add(apiKeyRouteDescriptor(*provider));
  }
  if (availability.configuredKeys.contains(APIKeyProvider::openrouter)) {
    add(apiKeyRouteDescriptor(APIKeyProvider::openrouter));
  }
  for (const auto& routeId : entry.cliRoutes) {
    if (auto descriptor = commandLineRouteDescriptor(routeId, availability)) {
      add(std::move(*descriptor));
    }
  }
  return routes;
}

// For sources other than OpenRouter, "vendor/m-1" passes against a verified "models/m-1-latest":
// the pieces are "m-1" and "m-1-latest", and the first is a prefix of the second. An empty allow
// list passes nothing.
bool ModelCatalogFilter::vendorMatches(std::string_view catalogId, std::string_view sourceName,
                                       const std::set<std::string>& allowList) {
  if (sourceName == "openrouter") return allowList.contains(std::string(catalogId));
  const auto bare = lastIdPiece(catalogId);
  return std::any_of(allowList.begin(), allowList.end(), [&](const std::string& allowedId) {
    const auto allowed = lastIdPiece(allowedId);
    return bare.starts_with(allowed) || allowed.starts_with(bare);
  });
}

std::string ModelCatalogFilter::vendorLabel(std::string_view provider) {
  if (provider == "openai") return "OpenAI";
  if (provider == "anthropic") return "Anthropic";
  if (provider == "google") return "Google";
  if (provider == "xai") return "xAI";
  if (provider == "openrouter") return "OpenRouter";
  std::string label(provider);
  // Only an ASCII lower-case letter is changed, so "mistral" becomes "Mistral" and a label
  // starting with anything else stays as it is.
  if (!label.empty() && label.front() >= 'a' && label.front() <= 'z') {
    label.front() = static_cast<char>(label.front() - 'a' + 'A');
  }
  return label;
}

std::vector<std::string> ModelCatalogFilter::supportedInputs(const std::vector<std::string>& input) {
  std::vector<std::string> kept;
  for (const auto& kind : input) {
    if (kind == "text" || kind == "image") kept.push_back(kind);
  }
  if (kept.empty()) kept.emplace_back("text");
  return kept;
}

// The position in priorityProviders: "openai" is 0 and "minimax" 8. A provider not listed gets the
// array's size, 9, and so ranks after all the listed ones.
std::size_t ModelCatalogFilter::priorityRank(std::string_view provider) {
  const auto found = std::find(priorityProviders.begin(), priorityProviders.end(), provider);
  return static_cast<std::size_t>(found - priorityProviders.begin());
}

std::vector<AvailableModel> ModelCatalogFilter::filteredModels(
    const ModelsCacheFile& file, const ModelRouteAvailability& availability,
    const std::vector<ModelRouteKind>& priority) {
  // The keys are views of the ids inside `file`, which is why the loops below bind sources and
  // entries by reference; a copied entry would leave its key dangling.
  std::unordered_map<std::string_view, CatalogAggregate> aggregates;
  std::vector<std::string_view> order;
  for (const auto& [sourceName, source] : file.sources) {
    const auto descriptor = routeDescriptor(sourceName, availability);
    if (!descriptor) continue;
    // None means no verified ids are recorded for this source, and its models go unfiltered. A
    // recorded but empty list is different: it hides every model of the source.
    std::optional<std::set<std::string>> allowList;
    if (const auto provider = apiKeyProviderFromString(sourceName)) {
      const auto found = availability.accessibleModelIds.find(*provider);
      if (found != availability.accessibleModelIds.end()) {
        allowList.emplace(found->second.begin(), found->second.end());
      }
    }
    const RouteOption option{descriptor->route, descriptor->kind, descriptor->label};
    for (const auto& entry : source.models) {
      if (entry.type != "language") continue;
      if (allowList && !vendorMatches(entry.id, sourceName, *allowList)) continue;
      // The first record met supplies the facts. The same id under a later source only adds that
      // source's route, so a model listed by two open sources becomes one row with two routes.
      const auto [found, isNew] = aggregates.try_emplace(entry.id, CatalogAggregate{&entry, {}});
      if (isNew) order.push_back(entry.id);
      auto& routes = found->second.routes;
      if (std::find(routes.begin(), routes.end(), option) == routes.end()) routes.push_back(option);
    }
  }

  std::vector<AvailableModel> models;
  models.reserve(order.size());
  for (const auto id : order) {
    auto& aggregate = aggregates.at(id);
    const auto& entry = *aggregate.entry;
    AvailableModel model;
    // The routes are moved out of the aggregate, which is fine because `order` holds each id once.
    model.routes = RoutePriority::sort(std::move(aggregate.routes), priority);
    // Each aggregate received a route when it was created, so front() has an element as long as
    // the sort keeps what it was given. The first route after sorting becomes the model's default.
    model.route = model.routes.front().route;
    model.routeKind = model.routes.front().kind;
    model.routeLabel = model.routes.front().label;
    model.modelId = entry.id;
    model.label = entry.name.empty() ? entry.id : entry.name;
    model.vendor = vendorLabel(entry.provider);
    model.provider = entry.provider;
    model.reasoning = entry.reasoning;
    model.input = supportedInputs(entry.input);
    model.released = entry.released;
    model.pricing = entry.pricing;
    models.push_back(std::move(model));
  }
  // Ids are unique by now and are the last thing compared, so no two models tie and an unstable
  // sort still gives one fixed order.
  std::sort(models.begin(), models.end(), comesBeforeInCatalog);
  return models;
}

}  // namespace brivel::runtime
