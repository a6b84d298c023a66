#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How much reasoning a model call asks for. Also chosen in the composer, stored in session
/// metadata and carried by commands and events. Stored as its exact, case-sensitive text.
enum class ReasoningLevel { off, low, medium, high, max };

/// Every level, in the order off, low, medium, high, max; there is no other ordering.
inline constexpr std::array<ReasoningLevel, 5> kAllReasoningLevels = {
    ReasoningLevel::off, ReasoningLevel::low, ReasoningLevel::medium, ReasoningLevel::high,
    ReasoningLevel::max};

[[nodiscard]] std::string_view toString(ReasoningLevel value);
/// The case whose text is exactly `text`; none for any other text.
[[nodiscard]] std::optional<ReasoningLevel> reasoningLevelFromString(std::string_view text);

void to_json(Json& json, ReasoningLevel value);
/// Any value other than one of the texts is refused; there is no fallback.
void from_json(const Json& json, ReasoningLevel& value);

}  // namespace brivel::agent
