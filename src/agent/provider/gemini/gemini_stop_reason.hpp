#pragma once

#include <optional>
#include <string>

#include "agent/messages/stop_reason.hpp"

namespace brivel::agent {

/// The stop reason of a Gemini API reply from its last finish (or block) reason: `toolUse`
/// whenever the reply called a function; "STOP" `stop`; "MAX_TOKENS" `length`;
/// "FUNCTION_CALL" `toolUse`; the safety kinds ("SAFETY", "RECITATION", "BLOCKLIST",
/// "PROHIBITED_CONTENT", "SPII", "IMAGE_SAFETY") and "MALFORMED_FUNCTION_CALL" `error`; any
/// other code, or none, `stop`. Codes compare exactly.
[[nodiscard]] StopReason mapGeminiStopReason(const std::optional<std::string>& finishReason,
                                             bool sawToolCall);

/// The same for a Code Assist reply, where "SPII" and "IMAGE_SAFETY" give `stop`.
[[nodiscard]] StopReason mapGeminiCcaStopReason(const std::optional<std::string>& finishReason,
                                                bool sawToolCall);

}  // namespace brivel::agent
