#pragma once

#include <string_view>
#include <vector>

#include "agent/messages/reasoning_level.hpp"

namespace brivel::runtime {

struct AvailableModel;

// What the composer offers of the engine's reasoning levels.

/// "Off", "Low", "Medium", "High", "Max".
[[nodiscard]] std::string_view label(agent::ReasoningLevel level);
/// The levels `model` (may be null) offers, in the engine's order: only `off` for no model or
/// one without levels; otherwise `off`, `medium` and every level the model lists.
[[nodiscard]] std::vector<agent::ReasoningLevel> supportedCases(const AvailableModel* model);
/// `medium` for a model that lists any level, `off` otherwise.
[[nodiscard]] agent::ReasoningLevel defaultEffort(const AvailableModel* model);

}  // namespace brivel::runtime
