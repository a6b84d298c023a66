#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How long a provider should keep the prompt cache of a request. Stored as its exact,
/// case-sensitive text; `shortTerm` is "short" and `longTerm` is "long", which C++ reserves.
enum class CacheRetention { none, shortTerm, longTerm };

[[nodiscard]] std::string_view toString(CacheRetention value);
/// The case whose text is exactly `text`; none for any other text.
[[nodiscard]] std::optional<CacheRetention> cacheRetentionFromString(std::string_view text);

void to_json(Json& json, CacheRetention value);
/// Any value other than one of the texts is refused; there is no fallback.
void from_json(const Json& json, CacheRetention& value);

}  // namespace brivel::agent
