#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// When and how much the compaction summarises: whether it runs, the tokens to keep free
/// for the reply and the recent tokens kept verbatim. Every field is always present; a
/// stored object's missing keys take the defaults.
struct CompactionSettings {
  /// The keys this record reads and writes inside its object.
  static constexpr std::array<std::string_view, 3> ownedKeys = {"enabled", "reserve_tokens",
                                                                "keep_recent_tokens"};
  static constexpr uint32_t kDefaultReserveTokens = 16384;
  static constexpr uint32_t kDefaultKeepRecentTokens = 20000;

  bool enabled = true;
  uint32_t reserveTokens = kDefaultReserveTokens;
  uint32_t keepRecentTokens = kDefaultKeepRecentTokens;

  bool operator==(const CompactionSettings&) const = default;
};

/// Writes all three keys.
void to_json(Json& json, const CompactionSettings& settings);
void from_json(const Json& json, CompactionSettings& settings);

}  // namespace brivel::agent
