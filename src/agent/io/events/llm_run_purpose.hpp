#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// What a model call was made for. Coded as its raw text; only `userTurn` is produced
/// today, but the other two are full members of the stored format.
enum class LLMRunPurpose { userTurn, compaction, titleGeneration };

[[nodiscard]] std::string_view toString(LLMRunPurpose purpose);
/// The purpose whose raw text is exactly `text` (case-sensitive); none for any other text.
[[nodiscard]] std::optional<LLMRunPurpose> llmRunPurposeFromString(std::string_view text);

void to_json(Json& json, LLMRunPurpose purpose);
void from_json(const Json& json, LLMRunPurpose& purpose);

}  // namespace brivel::agent
