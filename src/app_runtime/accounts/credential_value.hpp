#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// One entry of the global directory's credentials file: an API key with an optional base
/// URL, or an OAuth token pair with its expiry. A plain value.
class CredentialValue {
 public:
  struct ApiKey {
    std::string key;
    std::optional<std::string> baseUrl;
    bool operator==(const ApiKey&) const = default;
  };
  struct OAuth {
    std::string accessToken;
    std::string refreshToken;
    /// Whole seconds since 1970.
    int64_t expiresAt = 0;
    bool operator==(const OAuth&) const = default;
  };

  /// An API key credential with an empty key; lets readers fill a value in place.
  CredentialValue() = default;

  static CredentialValue apiKey(std::string key, std::optional<std::string> baseUrl = {}) {
    return CredentialValue(ApiKey{std::move(key), std::move(baseUrl)});
  }
  static CredentialValue oauth(std::string accessToken, std::string refreshToken,
                               int64_t expiresAt) {
    return CredentialValue(OAuth{std::move(accessToken), std::move(refreshToken), expiresAt});
  }

  [[nodiscard]] const std::variant<ApiKey, OAuth>& storage() const noexcept { return storage_; }

  bool operator==(const CredentialValue&) const = default;

 private:
  explicit CredentialValue(std::variant<ApiKey, OAuth> storage) : storage_(std::move(storage)) {}

  std::variant<ApiKey, OAuth> storage_;
};

/// {"type": "api_key", "key", "base_url"?} (no "base_url" when absent or empty) or
/// {"type": "oauth", "access_token", "refresh_token", "expires_at"}.
void to_json(Json& json, const CredentialValue& value);
/// Other members are ignored. Throws JsonDecodingError for a missing or mistyped member, and
/// for a "type" of neither kind with the description "Unknown credential type <type>".
void from_json(const Json& json, CredentialValue& value);

}  // namespace brivel::runtime
