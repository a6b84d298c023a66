#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// What a provider authenticates with: an API key the user entered (with the base URL it
/// belongs to, when not the provider's default) or the OAuth tokens of a login. Stored as JSON
/// in the credential store, one per provider id. A plain immutable value; copies may cross
/// threads freely.
class Credential {
 public:
  /// An API key, unchanged (never trimmed or checked here).
  struct ApiKey {
    std::string key;
    /// Absent means the provider's default base URL.
    std::optional<std::string> baseURL;
    bool operator==(const ApiKey&) const = default;
  };
  /// The tokens of a login.
  struct OAuth {
    std::string accessToken;
    /// Empty when no refresh token is known (a credential built from a bare key).
    std::string refreshToken;
    /// Seconds since 1970 at which the access token expires; 0 when there is none. Nothing in
    /// the store compares it with the clock: each login checks expiry against its own file.
    int64_t expiresAt = 0;
    /// Extra facts of the login; "project_id" caches the Code Assist project.
    std::map<std::string, std::string> metadata;
    bool operator==(const OAuth&) const = default;
  };

  using Storage = std::variant<ApiKey, OAuth>;

  static Credential apiKey(std::string key, std::optional<std::string> baseURL = std::nullopt) {
    return Credential(ApiKey{std::move(key), std::move(baseURL)});
  }
  static Credential oauth(std::string accessToken, std::string refreshToken, int64_t expiresAt,
                          std::map<std::string, std::string> metadata = {}) {
    return Credential(
        OAuth{std::move(accessToken), std::move(refreshToken), expiresAt, std::move(metadata)});
  }

  /// An API key credential with an empty key; exists so that readers can fill a value in place.
  Credential() = default;
  explicit Credential(Storage storage) : storage_(std::move(storage)) {}

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

  /// The payload when the credential is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }

  /// What a provider sends: the key of an API key, the access token (never the refresh token)
  /// of an OAuth credential.
  [[nodiscard]] const std::string& token() const noexcept;
  /// The base URL of an API key; always absent for OAuth, whatever its metadata holds.
  [[nodiscard]] std::optional<std::string> baseURL() const;

  /// Same case and every field equal, strings compared byte for byte (these are secrets and
  /// URLs, not prose).
  bool operator==(const Credential&) const = default;

 private:
  Storage storage_;
};

void to_json(Json& json, const Credential& credential);
/// The case is chosen by "type" alone ("api_key" or "oauth", exact case); any other value is a
/// dataCorrupted error "unknown credential type: <value>". Members of the other case are
/// ignored.
void from_json(const Json& json, Credential& credential);

}  // namespace brivel::agent
