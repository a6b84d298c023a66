/*
 * Gives access to the secret and base URL of whichever case a credential holds, and converts
 * credentials to and from JSON objects told apart by "type". Both directions use the same two type
 * constants, so they must change together with any stored data.
 */
#include "agent/ai/credential.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

using platform::optional;
using platform::required;
using platform::set;
using platform::setIfPresent;

namespace {

constexpr auto kApiKeyType = "api_key";
constexpr auto kOAuthType = "oauth";

}  // namespace

const std::string& Credential::token() const noexcept {
  if (const auto* apiKey = getIf<ApiKey>()) return apiKey->key;
  // Storage has just two cases, so a credential that is not an API key is OAuth. With a third
  // case, std::get could throw here, which ends the program in a noexcept function.
  return std::get<OAuth>(storage_).accessToken;
}

std::optional<std::string> Credential::baseURL() const {
  if (const auto* apiKey = getIf<ApiKey>()) return apiKey->baseURL;
  return std::nullopt;
}

void to_json(Json& json, const Credential& credential) {
  json = Json::object();
  if (const auto* apiKey = credential.getIf<Credential::ApiKey>()) {
    set(json, "type", std::string(kApiKeyType));
    set(json, "key", apiKey->key);
    setIfPresent(json, "base_url", apiKey->baseURL);
    return;
  }
  const auto& oauth = *credential.getIf<Credential::OAuth>();
  set(json, "type", std::string(kOAuthType));
  set(json, "access_token", oauth.accessToken);
  set(json, "refresh_token", oauth.refreshToken);
  set(json, "expires_at", oauth.expiresAt);
  // Empty metadata is left out, and from_json reads a missing member as an empty map, so the value
  // survives a round trip.
  if (!oauth.metadata.empty()) set(json, "metadata", oauth.metadata);
}

void from_json(const Json& json, Credential& credential) {
  platform::requireObject(json);
  const auto type = required<std::string>(json, "type");
  if (type == kApiKeyType) {
    credential = Credential::apiKey(required<std::string>(json, "key"),
                                    optional<std::string>(json, "base_url"));
    return;
  }
  if (type == kOAuthType) {
    auto accessToken = required<std::string>(json, "access_token");
    auto refreshToken = required<std::string>(json, "refresh_token");
    const auto expiresAt = required<int64_t>(json, "expires_at");
    auto metadata = optional<std::map<std::string, std::string>>(json, "metadata")
                        .value_or(std::map<std::string, std::string>{});
    // Assigned only after the members are read, so a missing one throws before the caller's
    // credential changes.
    credential = Credential::oauth(std::move(accessToken), std::move(refreshToken), expiresAt,
                                   std::move(metadata));
    return;
  }
  throw platform::JsonDecodingError::dataCorrupted("unknown credential type: " + type);
}

}  // namespace brivel::agent
