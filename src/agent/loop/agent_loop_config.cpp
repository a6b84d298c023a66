/*
 * Converts a conversation into provider messages, one at a time, in order.
 */
#include "agent/loop/agent_loop_config.hpp"

namespace brivel::agent {

std::vector<LLMMessage> defaultConvertToLlm(const std::vector<AgentMessage>& messages) {
  std::vector<LLMMessage> converted;
  for (const auto& message : messages) {
    // An empty result skips the message, so indexes may differ from the input's.
    if (auto llm = message.asLLMMessage()) converted.push_back(std::move(*llm));
  }
  return converted;
}

}  // namespace brivel::agent
