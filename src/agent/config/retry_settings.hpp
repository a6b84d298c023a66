#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The user's retry limits for failed model requests; each field is absent unless set.
struct RetrySettings {
  /// The keys this record reads and writes inside its object.
  static constexpr std::array<std::string_view, 3> ownedKeys = {"max_retries", "base_delay_ms",
                                                                "max_delay_ms"};

  std::optional<uint32_t> maxRetries{};
  std::optional<uint64_t> baseDelayMs{};
  std::optional<uint64_t> maxDelayMs{};

  bool operator==(const RetrySettings&) const = default;
};

void to_json(Json& json, const RetrySettings& settings);
void from_json(const Json& json, RetrySettings& settings);

}  // namespace brivel::agent
