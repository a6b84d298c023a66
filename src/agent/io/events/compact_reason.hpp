#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How a compaction run was started, as the harness announces it. Coded as its raw text
/// ("automatic", "manual"); hashes like any enumeration, consistently with its equality.
enum class CompactReason { automatic, manual };

[[nodiscard]] std::string_view toString(CompactReason reason);
/// The reason whose raw text is exactly `text` (case-sensitive); none for any other text.
[[nodiscard]] std::optional<CompactReason> compactReasonFromString(std::string_view text);

void to_json(Json& json, CompactReason reason);
void from_json(const Json& json, CompactReason& reason);

}  // namespace brivel::agent
