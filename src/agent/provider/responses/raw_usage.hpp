#pragma once

#include <cstdint>
#include <optional>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How many input tokens of a Responses reply came from the prompt cache.
struct RawInputUsageDetails {
  uint32_t cachedTokens = 0;
  bool operator==(const RawInputUsageDetails&) const = default;
};

/// How many output tokens of a Responses reply were reasoning.
struct RawOutputUsageDetails {
  uint32_t reasoningTokens = 0;
  bool operator==(const RawOutputUsageDetails&) const = default;
};

/// The "usage" object of a finished Responses reply as the server sent it. Counts are never
/// absent (missing or null reads as 0); `cost`, in the server's unit, and the detail records
/// are present only when sent. Read only; a plain value.
struct RawUsage {
  /// Every input token, those served from the cache included.
  uint32_t inputTokens = 0;
  uint32_t outputTokens = 0;
  uint32_t totalTokens = 0;
  std::optional<double> cost;
  std::optional<RawInputUsageDetails> inputTokensDetails;
  std::optional<RawOutputUsageDetails> outputTokensDetails;

  bool operator==(const RawUsage&) const = default;
};

/// Reads the snake_case keys only. A count that is not a whole number from 0 to 4294967295, a
/// cost that is not a number, or a detail record that is not an object fails the whole read
/// with platform::JsonDecodingError; other keys are ignored.
void from_json(const Json& json, RawUsage& usage);
void from_json(const Json& json, RawInputUsageDetails& details);
void from_json(const Json& json, RawOutputUsageDetails& details);

}  // namespace brivel::agent
