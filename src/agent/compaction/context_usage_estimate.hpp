#pragma once

#include <cstdint>
#include <optional>

namespace brivel::agent {

/// The estimated size of a context: the usage a provider last reported, plus an estimate of
/// the messages after it. A plain value.
struct ContextUsageEstimate {
  /// `usageTokens` plus `trailingTokens`.
  int64_t tokens = 0;
  /// The size reported with the last usable assistant message; 0 when there is none.
  int64_t usageTokens = 0;
  /// The estimates of the messages after that message, or of all when there is none.
  int64_t trailingTokens = 0;
  /// The position of that assistant message in the list.
  std::optional<int64_t> lastUsageIndex{};

  bool operator==(const ContextUsageEstimate&) const = default;
};

}  // namespace brivel::agent
