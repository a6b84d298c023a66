#pragma once

#include <cstdint>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Reads a block index or a token count of the Messages stream: a JSON number holding a whole
/// value from 0 to 4294967295 (3.0 reads as 3). Anything else throws JsonDecodingError.
[[nodiscard]] uint32_t decodeAnthropicWireCount(const Json& json);

}  // namespace brivel::agent
