#pragma once

#include <string_view>
#include <vector>

#include "agent/messages/llm_message.hpp"

namespace brivel::agent {

/// The text of the result that stands in for a tool call no result answers.
inline constexpr std::string_view kInterruptedToolCallText =
    "The tool call was interrupted before its result was recorded; its outcome is unknown.";

/// `conversation` with an error result for every tool call that no result answers, so that a
/// history written by an older version, cut short by a crash or a stopped reply, or otherwise
/// damaged can still be sent: every vendor refuses a request that leaves a call unanswered.
///
/// Consecutive assistant messages count as one turn of the model. A call counts as answered by
/// a tool result of its id that follows its turn before the model's next one, where every wire
/// format wants its results. Each unanswered call gets one result, in call order, placed right
/// after its turn and the results that directly follow it; it holds kInterruptedToolCallText,
/// names the call's id and tool, is marked as an error and takes the time of the call's
/// message. Everything else is kept as it is, in order,
/// and a conversation with nothing to answer comes back unchanged. Pure.
[[nodiscard]] std::vector<LLMMessage> answerInterruptedToolCalls(
    std::vector<LLMMessage> conversation);

}  // namespace brivel::agent
