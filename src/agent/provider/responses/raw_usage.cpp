/*
 * Turns the JSON "usage" object into a RawUsage. Token counts, those in the nested detail records
 * included, go through one strict reader that treats a missing or null member as zero and throws
 * on a value it cannot represent exactly. The cost and the detail records stay optional, so their
 * absence remains visible.
 */
#include "agent/provider/responses/raw_usage.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using platform::JsonDecodingError;

// Exact as a double, which holds 32-bit integers without rounding, so the range check is not off
// by one at the top.
constexpr double kLargestUInt32 = std::numeric_limits<uint32_t>::max();

uint32_t readCount(const Json& object, std::string_view key) {
  const auto* member = platform::findMember(object, key);
  if (member == nullptr || member->is_null()) return 0;
  if (!member->is_number()) {
    throw JsonDecodingError::typeMismatch("Expected to decode UInt32 but found another value.")
        .within(key);
  }
  const auto value = member->get<double>();
  // An unsigned value is compared as an integer. Others are tested as a double: 12.0 is accepted
  // as 12, while 12.5 and -1 are refused.
  const bool fits = member->is_number_unsigned()
                        ? member->get<uint64_t>() <= std::numeric_limits<uint32_t>::max()
                        : value >= 0.0 && value <= kLargestUInt32 && std::trunc(value) == value;
  if (!fits) {
    throw JsonDecodingError::dataCorrupted("Parsed JSON number <" + member->dump() +
                                           "> does not fit in UInt32.")
        .within(key);
  }
  return member->is_number_unsigned() ? static_cast<uint32_t>(member->get<uint64_t>())
                                      : static_cast<uint32_t>(value);
}

}  // namespace

void from_json(const Json& json, RawUsage& usage) {
  platform::requireObject(json);
  // Filled locally and assigned at the end, so a read that throws leaves the caller's usage
  // unchanged.
  RawUsage result;
  result.inputTokens = readCount(json, "input_tokens");
  result.outputTokens = readCount(json, "output_tokens");
  result.totalTokens = readCount(json, "total_tokens");
  result.cost = platform::optional<double>(json, "cost");
  result.inputTokensDetails =
      platform::optional<RawInputUsageDetails>(json, "input_tokens_details");
  result.outputTokensDetails =
      platform::optional<RawOutputUsageDetails>(json, "output_tokens_details");
  usage = result;
}

void from_json(const Json& json, RawInputUsageDetails& details) {
  platform::requireObject(json);
  details.cachedTokens = readCount(json, "cached_tokens");
}

void from_json(const Json& json, RawOutputUsageDetails& details) {
  platform::requireObject(json);
  details.reasoningTokens = readCount(json, "reasoning_tokens");
}

}  // namespace brivel::agent
