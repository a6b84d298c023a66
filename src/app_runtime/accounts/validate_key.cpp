/*
 * Checks a vendor API key by requesting the vendor's model list once and sorting the outcome into
 * valid, invalid or unverified. Key and URL are examined before a request is built, so a malformed
 * key or a refused endpoint causes no network traffic. The body is gathered in chunks under a size
 * bound; the status code alone decides the verdict, and the body only supplies model ids. Invalid
 * is kept for a key that is empty, malformed or answered with 401 or 403, while trouble with the
 * endpoint or the transport gives unverified.
 */
#include "app_runtime/accounts/validate_key.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "app_runtime/accounts/endpoint_url.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_request_error.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::runtime {
namespace {

// A model list runs to some hundred kilobytes; a body past this bound is no model list.
constexpr std::size_t kMaxModelListBytes = 8 * 1024 * 1024;

constexpr std::string_view kMalformedKeyReason =
    "Key contains a line break or another control character.";
constexpr std::string_view kInvalidEndpointReason = "Invalid endpoint URL.";
constexpr std::string_view kInsecureEndpointReason =
    "Endpoint must use https (plain http only to this computer).";

// Thrown by the chunk callback to abandon a transfer. It does not derive from std::exception, so
// the general handler in validateKey cannot mistake it for a transport failure.
struct ModelListTooLarge {};

// No vendor issues a key with control characters, and a line break could not even go in a
// header: such a key is a paste gone wrong, not something to ask the vendor about.
bool hasControlCharacter(std::string_view key) {
  return std::any_of(key.begin(), key.end(), [](char character) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, compare below 0x20 and
    // pass for a control character without this cast.
    const auto byte = static_cast<unsigned char>(character);
    return byte < 0x20 || byte == 0x7f;
  });
}

// The ids of a success body, in the vendor's order: "data" when present (even empty), else
// "models"; per entry "id", else "name". A body of any other shape yields none at all.
std::vector<std::string> parseModelIds(std::string_view body) {
  if (!platform::isWithinJsonDepthLimit(body)) return {};
  // With exceptions off, bad text parses to a discarded value, which is not an object and so ends
  // at the next check.
  const auto document = Json::parse(body, nullptr, false);
  if (!document.is_object()) return {};
  const auto entriesOf = [&document](const char* key) -> const Json* {
    const auto found = document.find(key);
    // An explicit null counts as absent, so a null "data" falls back to "models", whereas an empty
    // "data" array is still the chosen list.
    if (found == document.end() || found->is_null()) return nullptr;
    return &*found;
  };
  const auto* data = entriesOf("data");
  const auto* models = entriesOf("models");
  // Both lists must decode, as in a strict reading of the whole envelope.
  for (const auto* list : {data, models}) {
    if (list == nullptr) continue;
    if (!list->is_array()) return {};
    for (const auto& entry : *list) {
      if (!entry.is_object()) return {};
      for (const char* key : {"id", "name"}) {
        const auto found = entry.find(key);
        // One entry such as {"id": 7} empties the whole result, even when it sits in the list that
        // would not be chosen.
        if (found != entry.end() && !found->is_null() && !found->is_string()) return {};
      }
    }
  }
  const auto* chosen = data != nullptr ? data : models;
  std::vector<std::string> ids;
  if (chosen == nullptr) return ids;
  for (const auto& entry : *chosen) {
    for (const char* key : {"id", "name"}) {
      const auto found = entry.find(key);
      // {"id": null, "name": "m1"} yields "m1"; an entry with neither value adds nothing.
      if (found == entry.end() || found->is_null()) continue;
      ids.push_back(found->get<std::string>());
      break;
    }
  }
  return ids;
}

std::string modelsURL(APIKeyProvider provider, const std::optional<std::string>& baseUrl) {
  // Slashes are trimmed from the base so that the join has exactly one: a base ending in "/v1//"
  // gives "/v1/models".
  std::string_view base =
      baseUrl && !baseUrl->empty() ? std::string_view(*baseUrl) : defaultBaseURL(provider);
  while (base.starts_with('/')) base.remove_prefix(1);
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string url(base);
  url += "/models";
  return url;
}

std::vector<platform::HttpHeader> keyHeaders(APIKeyProvider provider, std::string_view key) {
  if (provider == APIKeyProvider::anthropic) {
    return {{"x-api-key", std::string(key)}, {"anthropic-version", "2023-06-01"}};
  }
  return {{"Authorization", "Bearer " + std::string(key)}};
}

}  // namespace

APIKeyValidation validateKey(APIKeyProvider provider, std::string_view key,
                             const std::optional<std::string>& baseUrl, platform::HttpClient& http,
                             platform::CancellationSignal& signal,
                             std::chrono::milliseconds timeout) {
  // Trimming comes first, so white space around a pasted key is neither judged nor sent.
  const auto trimmedKey = platform::trimWhitespace(key);
  if (trimmedKey.empty()) return APIKeyValidation::invalid("Key is empty.");
  if (hasControlCharacter(trimmedKey)) {
    return APIKeyValidation::invalid(std::string(kMalformedKeyReason));
  }

  auto url = modelsURL(provider, baseUrl);
  const auto endpoint = parseEndpointURL(url);
  if (!endpoint) return APIKeyValidation::unverified(std::string(kInvalidEndpointReason));
  // This check must stay ahead of keyHeaders, whose result carries the key.
  if (!endpoint->isSafeForCredentials()) {
    return APIKeyValidation::unverified(std::string(kInsecureEndpointReason));
  }

  platform::HttpRequest request;
  request.method = platform::HttpMethod::get;
  request.url = std::move(url);
  request.headers = keyHeaders(provider, trimmedKey);
  request.timeouts = {.connect = timeout, .idle = std::nullopt, .total = timeout};

  std::string body;
  bool isBodyTooLarge = false;
  // Set by onHead as well as by the return value: when onChunk throws, send does not return, and
  // the status of the oversized answer would be lost.
  platform::HttpResponseHead head;
  try {
    head = http.send(
        request,
        {.onHead = [&head](const platform::HttpResponseHead& received) { head = received; },
         .onChunk =
             [&body](std::string_view chunk) {
               // Tested before appending, so the body never grows past the bound; a total of
               // exactly 8388608 bytes is still accepted.
               if (body.size() + chunk.size() > kMaxModelListBytes) {
                 throw ModelListTooLarge{};
               }
               body.append(chunk);
             }},
        signal);
  } catch (const ModelListTooLarge&) {
    // Too long a list says nothing against the key: with a 2xx status it is still valid, just
    // without model ids.
    isBodyTooLarge = true;
  } catch (const platform::HttpRequestError&) {
    return APIKeyValidation::unverified(std::string(kInvalidEndpointReason));
  } catch (const std::exception& error) {
    return APIKeyValidation::unverified(error.what());
  }

  if (head.status >= 200 && head.status <= 299) {
    return APIKeyValidation::valid(isBodyTooLarge ? std::vector<std::string>{}
                                                  : parseModelIds(body));
  }
  // Other statuses, such as 429 or 500, do not speak about the key and end as unverified below.
  if (head.status == 401 || head.status == 403) {
    return APIKeyValidation::invalid(fmt::format("Vendor rejected the key ({}).", head.status));
  }
  return APIKeyValidation::unverified(
      fmt::format("Vendor returned {}; couldn't confirm.", head.status));
}

}  // namespace brivel::runtime
