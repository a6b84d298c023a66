#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How hard the model thinks under adaptive reasoning; written as a bare string.
enum class AnthropicEffort { low, medium, high, max };

[[nodiscard]] std::string_view toString(AnthropicEffort effort);
/// Nothing for a string that names no effort.
[[nodiscard]] std::optional<AnthropicEffort> anthropicEffortFromString(std::string_view text);

void to_json(Json& json, AnthropicEffort effort);
void from_json(const Json& json, AnthropicEffort& effort);

}  // namespace brivel::agent
