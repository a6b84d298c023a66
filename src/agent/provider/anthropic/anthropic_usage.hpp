#pragma once

#include <cstdint>
#include <optional>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The token counts of one Messages reply. The stream reports them in pieces: "message_start"
/// carries the input and cache counts, "message_delta" usually only the output count. So each
/// count remembers whether the service sent it, and a later report overrides only the counts
/// it carries (see mergedWith); a count never reported reads as 0. A plain value.
struct AnthropicUsage {
  std::optional<uint32_t> inputTokens{};
  std::optional<uint32_t> outputTokens{};
  std::optional<uint32_t> cacheCreationInputTokens{};
  std::optional<uint32_t> cacheReadInputTokens{};

  /// This usage updated by a later report: the counts `newer` carries win, the others stay.
  [[nodiscard]] AnthropicUsage mergedWith(const AnthropicUsage& newer) const;

  [[nodiscard]] uint32_t input() const noexcept { return inputTokens.value_or(0); }
  [[nodiscard]] uint32_t output() const noexcept { return outputTokens.value_or(0); }
  [[nodiscard]] uint32_t cacheCreation() const noexcept {
    return cacheCreationInputTokens.value_or(0);
  }
  [[nodiscard]] uint32_t cacheRead() const noexcept { return cacheReadInputTokens.value_or(0); }

  bool operator==(const AnthropicUsage&) const = default;
};

/// Writes all four counts, an unreported one as 0.
void to_json(Json& json, const AnthropicUsage& usage);
/// Each count is optional (missing or null leaves it unreported); a present one must be a whole
/// number from 0 to 4294967295.
void from_json(const Json& json, AnthropicUsage& usage);

}  // namespace brivel::agent
