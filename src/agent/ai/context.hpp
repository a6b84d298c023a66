#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/ai/tool.hpp"
#include "agent/messages/llm_message.hpp"

namespace brivel::agent {

/// The content of one model request: system prompt, conversation and tool definitions. The run
/// loop never sends an empty system prompt or an empty tool list: it leaves them absent. A
/// plain value made per request.
struct Context {
  std::optional<std::string> systemPrompt{};
  /// The conversation, oldest first.
  std::vector<LLMMessage> messages{};
  /// The tools the model may call.
  std::optional<std::vector<Tool>> tools{};
};

}  // namespace brivel::agent
