#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app_runtime/accounts/api_key_provider.hpp"
#include "app_runtime/accounts/api_key_validation.hpp"

namespace brivel::platform {
class CancellationSignal;
class HttpClient;
}  // namespace brivel::platform

namespace brivel::runtime {

/// How long a key check may take, connection and body included.
inline constexpr std::chrono::milliseconds kKeyValidationTimeout = std::chrono::seconds(8);

/// Asks `provider`'s model list (at `baseUrl` when given and not empty, else the vendor's
/// default base, followed by "/models") whether `key` works and which models it reaches. One
/// GET, no retry; stores nothing. Never throws: every failure is folded into the result.
///
/// Blocks the calling thread for up to `timeout`, so callers run it off the main thread;
/// verifications share no state and may run at once. A key is sent only over https, or over
/// plain http to this computer.
[[nodiscard]] APIKeyValidation validateKey(
    APIKeyProvider provider, std::string_view key, const std::optional<std::string>& baseUrl,
    platform::HttpClient& http, platform::CancellationSignal& signal,
    std::chrono::milliseconds timeout = kKeyValidationTimeout);

}  // namespace brivel::runtime
