#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Why the session's position in its history moved to another branch. Coded as its raw
/// text ("retry", "navigate", "compact", "takeOver").
///
/// `takeOver`: the harness has taken the session's stores over from another window, which may
/// have stored turns, moved the branch or left a turn open since this harness's followers read
/// them; the position is wherever that window left it, as settled on taking it over.
enum class BranchChangeReason { retry, navigate, compact, takeOver };

[[nodiscard]] std::string_view toString(BranchChangeReason reason);
/// The reason whose raw text is exactly `text` (case-sensitive); none for any other text.
[[nodiscard]] std::optional<BranchChangeReason> branchChangeReasonFromString(std::string_view text);

void to_json(Json& json, BranchChangeReason reason);
void from_json(const Json& json, BranchChangeReason& reason);

}  // namespace brivel::agent
