/*
 * Converts a credential to and from its JSON object, where "type" tells the two kinds apart. Both
 * directions use the same member names, so a written value reads back equal, except that an empty
 * base URL is left out and returns as none.
 */
#include "app_runtime/accounts/credential_value.hpp"

#include "platform/json_coding.hpp"

namespace brivel::runtime {

void to_json(Json& json, const CredentialValue& value) {
  json = Json::object();
  if (const auto* apiKey = std::get_if<CredentialValue::ApiKey>(&value.storage())) {
    if (apiKey->baseUrl && !apiKey->baseUrl->empty()) json["base_url"] = *apiKey->baseUrl;
    json["key"] = apiKey->key;
    json["type"] = "api_key";
    return;
  }
  // The variant has just two kinds and the API key returned above, so this must be the OAuth pair.
  const auto& oauth = std::get<CredentialValue::OAuth>(value.storage());
  json["access_token"] = oauth.accessToken;
  json["expires_at"] = oauth.expiresAt;
  json["refresh_token"] = oauth.refreshToken;
  json["type"] = "oauth";
}

void from_json(const Json& json, CredentialValue& value) {
  platform::requireObject(json);
  // Read first, because it decides which other members are required.
  const auto type = platform::required<std::string>(json, "type");
  if (type == "api_key") {
    value = CredentialValue::apiKey(platform::required<std::string>(json, "key"),
                                    platform::optional<std::string>(json, "base_url"));
    return;
  }
  if (type == "oauth") {
    value = CredentialValue::oauth(platform::required<std::string>(json, "access_token"),
                                   platform::required<std::string>(json, "refresh_token"),
                                   platform::required<int64_t>(json, "expires_at"));
    return;
  }
  throw platform::JsonDecodingError::dataCorrupted("Unknown credential type " + type);
}

}  // namespace brivel::runtime
