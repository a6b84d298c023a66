#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app_runtime/accounts/api_key_provider.hpp"
#include "app_runtime/accounts/api_key_validation.hpp"

namespace brivel::app {

/// Checks a key against its vendor off the main thread and hands the result to `done` on the
/// main thread. The app uses KeyVerifier; tests answer at will.
using KeyValidator = std::function<void(runtime::APIKeyProvider provider, std::string key,
                                        std::optional<std::string> baseUrl,
                                        std::function<void(runtime::APIKeyValidation)> done)>;

}  // namespace brivel::app
