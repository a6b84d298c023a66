#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Why an assistant message ended. Stored as its exact, case-sensitive text ("toolUse" is one
/// word with a capital U); hashes like any enumeration.
enum class StopReason { stop, length, toolUse, error, aborted };

[[nodiscard]] std::string_view toString(StopReason reason);
/// The reason whose text is exactly `text`; none for any other text.
[[nodiscard]] std::optional<StopReason> stopReasonFromString(std::string_view text);

void to_json(Json& json, StopReason reason);
/// Any value other than one of the five texts is refused as corrupt data; there is no fallback.
void from_json(const Json& json, StopReason& reason);

}  // namespace brivel::agent
