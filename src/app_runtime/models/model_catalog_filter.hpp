#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/model_route_availability.hpp"
#include "app_runtime/models/models_cache_entry.hpp"
#include "app_runtime/models/models_cache_file.hpp"
#include "app_runtime/models/route_descriptor.hpp"

namespace brivel::runtime {

/// How the catalogue turns its cache into pickable models under the routes open right now.
/// Pure functions over values; any thread.
class ModelCatalogFilter final {
 public:
  ModelCatalogFilter() = delete;

  /// Vendors whose models come first, in this order.
  static constexpr std::array<std::string_view, 9> priorityProviders = {
      "openai", "anthropic", "google", "xai", "mistral", "deepseek", "zai", "moonshotai",
      "minimax"};

  /// One model per id, with every route whose source lists it and is open, the routes in
  /// `priority`, the facts of the first record met; "language" models only, filtered by the
  /// keys' verified ids; sorted by vendor rank, vendor, release (newest first), id (descending).
  [[nodiscard]] static std::vector<AvailableModel> filteredModels(
      const ModelsCacheFile& file, const ModelRouteAvailability& availability,
      const std::vector<ModelRouteKind>& priority);

  /// The descriptor of a cache source while its route is open; none otherwise.
  [[nodiscard]] static std::optional<RouteDescriptor> routeDescriptor(
      std::string_view sourceName, const ModelRouteAvailability& availability);
  /// The sources under which a refresh files `entry`: the hosted route, the key of its own
  /// vendor, OpenRouter for every entry, and its open command-line routes; each once.
  [[nodiscard]] static std::vector<RouteDescriptor> availableRoutes(
      const ModelsCacheEntry& entry, const ModelRouteAvailability& availability);
  /// Whether the catalogue id passes the key's verified ids: OpenRouter by the exact id; other
  /// sources compare the last "/" piece of both ids, equal or one a prefix of the other
  /// (vendors list ids with a "models/" or vendor prefix the catalogue does not use).
  [[nodiscard]] static bool vendorMatches(std::string_view catalogId, std::string_view sourceName,
                                          const std::set<std::string>& allowList);
  /// "OpenAI", "Anthropic", "Google", "xAI", "OpenRouter"; others with their first letter
  /// upper-cased.
  [[nodiscard]] static std::string vendorLabel(std::string_view provider);
  /// The input kinds kept ("text", "image"), or just "text" when none is left.
  [[nodiscard]] static std::vector<std::string> supportedInputs(
      const std::vector<std::string>& input);
  [[nodiscard]] static std::size_t priorityRank(std::string_view provider);
};

}  // namespace brivel::runtime
