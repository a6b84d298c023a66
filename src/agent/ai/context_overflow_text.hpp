#pragma once

#include <optional>
#include <string_view>

#include "agent/errors/agent_error.hpp"

namespace brivel::agent {

/// The `contextOverflow` error a provider's error text reports, with the token counts where the
/// text gives them; none when the text reports something else. Known forms, matched in any
/// letter case and wherever they stand in the text (a JSON error body included):
///
/// - Anthropic: "prompt is too long: N tokens > M maximum";
/// - OpenAI: "maximum context length is M tokens" (with "resulted in N tokens" or "requested
///   N tokens"), "context_length_exceeded" and "exceeds the context window" without counts;
/// - Gemini: "The input token count (N) exceeds the maximum number of tokens allowed (M)".
///
/// A count that is missing or does not fit in 64 bits is left unknown.
[[nodiscard]] std::optional<AgentError> contextOverflowFromErrorText(std::string_view text);

}  // namespace brivel::agent
