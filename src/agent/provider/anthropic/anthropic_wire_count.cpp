/*
 * Narrows a JSON number to the 32-bit counts and indexes of the stream, rejecting what does not
 * fit.
 */
#include "agent/provider/anthropic/anthropic_wire_count.hpp"

#include <limits>

#include "platform/json_coding.hpp"

namespace brivel::agent {

uint32_t decodeAnthropicWireCount(const Json& json) {
  // Decoded at 64 bits first, so 4294967296 fails the range check instead of wrapping to 0.
  const auto value = platform::decode<uint64_t>(json);
  if (value > std::numeric_limits<uint32_t>::max()) {
    throw platform::JsonDecodingError::dataCorrupted("Parsed JSON number <" + json.dump() +
                                                     "> does not fit in UInt32.");
  }
  return static_cast<uint32_t>(value);
}

}  // namespace brivel::agent
