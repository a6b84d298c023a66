#pragma once

#include <cstdint>

#include "agent/ai/model.hpp"
#include "agent/messages/usage.hpp"

namespace brivel::agent {

/// Prices a reply's token counts with the model's prices per million tokens. The total is the
/// sum of the four parts in the order input, output, cache read, cache write; nothing is
/// rounded. Pure.
[[nodiscard]] Usage::Cost computeCost(int64_t input, int64_t output, int64_t cacheRead,
                                      int64_t cacheWrite, const Model::Cost& rates) noexcept;

}  // namespace brivel::agent
