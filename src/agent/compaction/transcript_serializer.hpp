#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "agent/messages/llm_message.hpp"

namespace brivel::agent {

/// The plain-text transcript a summary request shows the model: one labelled entry per user
/// text, assistant reasoning, text and tool calls, and tool result (cut to 2000 characters),
/// separated by empty lines. Pure.
[[nodiscard]] std::string serializeTranscript(const std::vector<LLMMessage>& messages);

/// The text itself when it has at most `maxChars` user-perceived characters; otherwise its
/// first `maxChars` characters and a note of how many were cut. Pure.
[[nodiscard]] std::string truncateForSummary(std::string_view text, std::size_t maxChars);

}  // namespace brivel::agent
