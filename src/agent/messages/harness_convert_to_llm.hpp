#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/messages/agent_message.hpp"
#include "agent/messages/bash_execution_message.hpp"
#include "agent/messages/llm_message.hpp"

namespace brivel::agent {

/// Turns a conversation into what a provider is sent: user, assistant and tool-result messages
/// pass unchanged, each harness kind becomes a user message that says what it stands for (or is
/// left out), in input order. Made messages keep the source's time and get a fresh identifier.
/// Pure and callable from any thread; it is the harness's message conversion for the run loop.
[[nodiscard]] std::vector<LLMMessage> harnessConvertToLlm(
    const std::vector<AgentMessage>& messages);

/// One message as harnessConvertToLlm converts it; absent when it is left out.
[[nodiscard]] std::optional<LLMMessage> harnessConvertMessageToLlm(const AgentMessage& message);

/// The text that stands for a shell command the user ran: the command, its output fenced (or
/// "(no output)"), then a cancellation, exit-code and truncation note where they apply.
[[nodiscard]] std::string bashExecutionToText(const BashExecutionMessage& message);

}  // namespace brivel::agent
