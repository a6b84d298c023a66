#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Why the session's position in its history moved to another branch. Coded as its raw
/// text ("retry", "navigate", "compact").
enum class BranchChangeReason { retry, navigate, compact };

[[nodiscard]] std::string_view toString(BranchChangeReason reason);
/// The reason whose raw text is exactly `text` (case-sensitive); none for any other text.
[[nodiscard]] std::optional<BranchChangeReason> branchChangeReasonFromString(std::string_view text);

void to_json(Json& json, BranchChangeReason reason);
void from_json(const Json& json, BranchChangeReason& reason);

}  // namespace brivel::agent
