#pragma once

#include <optional>
#include <string_view>

#include "agent/messages/stop_reason.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Why the model stopped, as the Messages API reports it. `refusal` is the model declining to
/// answer. Every string the service may add later reads as `other`, so reading never fails on
/// a new reason; `other` is written back as "other" and keeps nothing of the string it came
/// from.
enum class AnthropicStopReason { endTurn, maxTokens, stopSequence, toolUse, refusal, other };

[[nodiscard]] std::string_view toString(AnthropicStopReason reason);
/// Exact, case-sensitive match of the known strings; anything else is `other`.
[[nodiscard]] AnthropicStopReason anthropicStopReasonFromString(std::string_view text);

/// The engine's stop reason for the last reason the stream reported: none, end_turn and
/// stop_sequence stop, max_tokens is `length`, tool_use is `toolUse`, and a refusal or a reason
/// the engine does not know is an `error`.
[[nodiscard]] StopReason mapAnthropicStopReason(std::optional<AnthropicStopReason> reason);

void to_json(Json& json, AnthropicStopReason reason);
/// Any string reads; a value that is not a string is a type mismatch.
void from_json(const Json& json, AnthropicStopReason& reason);

}  // namespace brivel::agent
