#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_runtime/models/built_in_routes.hpp"
#include "app_runtime/models/models_cache_entry.hpp"

namespace brivel::platform {
class CancellationSignal;
class HttpClient;
}  // namespace brivel::platform

namespace brivel::runtime {

/// Fetches of model lists from outside. Stateless; callable from any thread.
class ModelCatalogFetchers final {
 public:
  ModelCatalogFetchers() = delete;

  /// The most bytes of a hosted list body kept in memory; a longer body fails the fetch.
  static constexpr std::size_t kMaxListBytes = 32 * 1024 * 1024;

  /// GET "<origin>/api/v1/ai/models" without any credential (the list is public), blocking
  /// until the whole body is in. The status is not looked at: a body that holds a valid
  /// {"data": [...]} is accepted, anything else fails with its decoding error. Throws what the
  /// client throws (network, cancellation) and platform::JsonDecodingError.
  [[nodiscard]] static std::vector<ModelsCacheEntry> fetchBrivel(
      platform::HttpClient& http, platform::CancellationSignal& cancellation,
      std::string_view origin = BuiltInRoutes::kHostedOrigin);
};

}  // namespace brivel::runtime
