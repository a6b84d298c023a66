#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A tool's demand on how a batch of calls that includes it runs: `sequential` forces the
/// batch to run one call after another; `parallel` forces nothing. Stored as its exact text.
enum class ToolExecutionMode { sequential, parallel };

[[nodiscard]] std::string_view toString(ToolExecutionMode mode);
/// The mode whose text is exactly `text` (case-sensitive); none for any other text.
[[nodiscard]] std::optional<ToolExecutionMode> toolExecutionModeFromString(std::string_view text);

void to_json(Json& json, ToolExecutionMode mode);
void from_json(const Json& json, ToolExecutionMode& mode);

}  // namespace brivel::agent
