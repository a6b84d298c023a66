#pragma once

#include <string_view>
#include <vector>

#include "agent/messages/llm_message.hpp"

namespace brivel::agent {

/// The text of the result that stands in for a tool call no result answers.
inline constexpr std::string_view kInterruptedToolCallText =
    "The tool call was interrupted before its result was recorded; its outcome is unknown.";

/// `conversation` as every wire format wants it: each turn of the model followed by one result
/// for each of its tool calls. A history written by an older version, cut short by a crash or a
/// stopped reply, written late by a killed batch, or otherwise damaged can still be sent: every
/// vendor refuses a request that leaves a call unanswered right after its turn, and the
/// Messages and Responses APIs refuse a result whose call is not in the turn before it.
///
/// Consecutive assistant messages count as one turn of the model. A tool result belongs to the
/// newest turn before it that made a call of its id, and the first such result answers that
/// call, wherever it stands after the turn (past a later prompt too). Right after each turn come
/// the results of its calls, in call order, as a running batch stores them (a vendor that pairs
/// results with calls by position reads them so); a call that no result answers gets one made
/// here, which holds kInterruptedToolCallText, names the call's id and tool, is marked as an
/// error and takes the time of the call's message. A result that answers nothing (a second one
/// for a call, or one of a call the conversation lacks) is left out. Every other message is
/// kept as it is, in order; the records kept are the ones given, and a conversation with
/// nothing to mend comes back unchanged. The stored history is never changed by this. Pure.
[[nodiscard]] std::vector<LLMMessage> answerInterruptedToolCalls(
    std::vector<LLMMessage> conversation);

}  // namespace brivel::agent
