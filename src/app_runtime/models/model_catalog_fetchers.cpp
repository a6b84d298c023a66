/*
 * Downloads the hosted model list over HTTP into one size-capped string and, once the send has
 * returned, decodes its "data" member into cache entries.
 */
#include "app_runtime/models/model_catalog_fetchers.hpp"

#include <chrono>
#include <stdexcept>

#include "platform/http/http_client.hpp"
#include "platform/json_coding.hpp"

namespace brivel::runtime {
namespace {

constexpr auto kHostedListIdleTimeout = std::chrono::seconds(60);

}  // namespace

std::vector<ModelsCacheEntry> ModelCatalogFetchers::fetchBrivel(
    platform::HttpClient& http, platform::CancellationSignal& cancellation,
    std::string_view origin) {
  platform::HttpRequest request;
  request.method = platform::HttpMethod::get;
  request.url = std::string(origin) + "/api/v1/ai/models";
  request.timeouts.idle = kHostedListIdleTimeout;

  std::string body;
  platform::HttpResponseHandler handler;
  handler.onChunk = [&body](std::string_view chunk) {
    // Checked before appending, so the string never passes the cap; a body of exactly
    // kMaxListBytes is still accepted.
    if (body.size() + chunk.size() > kMaxListBytes) {
      throw std::length_error("the hosted model list is larger than " +
                              std::to_string(kMaxListBytes) + " bytes");
    }
    body.append(chunk);
  };
  static_cast<void>(http.send(request, handler, cancellation));

  const auto json = platform::parseJson(body);
  // A top-level array or scalar is rejected here, before "data" is looked up.
  platform::requireObject(json);
  return platform::required<std::vector<ModelsCacheEntry>>(json, "data");
}

}  // namespace brivel::runtime
