#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The kind of a prompt-cache mark; the API knows only the ephemeral cache.
enum class CacheControlKind { ephemeral };

/// How long a marked prefix stays cached when longer than the default five minutes.
enum class CacheControlTTL { oneHour };

[[nodiscard]] std::string_view toString(CacheControlKind kind);
[[nodiscard]] std::string_view toString(CacheControlTTL ttl);

/// The prompt-caching mark on a request content block: everything up to and including the
/// marked block is cached. A plain value.
struct CacheControl {
  CacheControlKind kind = CacheControlKind::ephemeral;
  std::optional<CacheControlTTL> ttl{};

  /// The default five-minute mark.
  [[nodiscard]] static CacheControl ephemeral() { return {}; }
  /// The one-hour mark.
  [[nodiscard]] static CacheControl ephemeral1h() {
    return {CacheControlKind::ephemeral, CacheControlTTL::oneHour};
  }

  bool operator==(const CacheControl&) const = default;
};

void to_json(Json& json, const CacheControl& cacheControl);
/// "type" must be "ephemeral"; "ttl", when present and not null, must be "1h".
void from_json(const Json& json, CacheControl& cacheControl);

}  // namespace brivel::agent
