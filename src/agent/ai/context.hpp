#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/ai/tool.hpp"
#include "agent/messages/llm_message.hpp"

namespace brivel::agent {

/// The content of one model request: system prompt, conversation and tool definitions. The run
/// loop never sends an empty system prompt or an empty tool list: it leaves them absent. Made
/// per request; the tool list is immutable and shared by every request of a run.
struct Context {
  std::optional<std::string> systemPrompt{};
  /// The conversation, oldest first.
  std::vector<LLMMessage> messages{};
  /// The tools the model may call; null when absent. A provider may know a list it has seen
  /// before by its identity: the list never changes while anyone holds it.
  std::shared_ptr<const std::vector<Tool>> tools{};
};

}  // namespace brivel::agent
