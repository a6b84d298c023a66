#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How a PendingMessageQueue releases its messages on a drain: `all` of them, or only the
/// oldest (`oneAtATime`). Stored as its exact text.
enum class QueueMode { all, oneAtATime };

[[nodiscard]] std::string_view toString(QueueMode mode);
/// The mode whose text is exactly `text` (case-sensitive); none for any other text.
[[nodiscard]] std::optional<QueueMode> queueModeFromString(std::string_view text);

void to_json(Json& json, QueueMode mode);
void from_json(const Json& json, QueueMode& mode);

}  // namespace brivel::agent
