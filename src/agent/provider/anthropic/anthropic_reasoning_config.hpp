#pragma once

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The request's "thinking" setting: the model decides how much to think, or thinks not at
/// all. Written as {"type": "adaptive"} or {"type": "disabled"}, with no token budget.
enum class AnthropicReasoningConfig { adaptive, disabled };

void to_json(Json& json, AnthropicReasoningConfig config);
/// Any other "type" is corrupt data at "type": "Unknown AnthropicReasoningConfig type: " + tag.
void from_json(const Json& json, AnthropicReasoningConfig& config);

}  // namespace brivel::agent
