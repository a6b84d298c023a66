#include "agent/loop/mutable_context.hpp"

namespace brivel::agent {

std::vector<LLMMessage> MutableContext::convertedMessages(
    const std::function<std::optional<LLMMessage>(const AgentMessage&)>& convert) {
  const auto& messages = current_->messages;
  converted_.reserve(messages.size());
  for (auto index = converted_.size(); index < messages.size(); ++index) {
    converted_.push_back(convert(messages[index]));
  }
  std::vector<LLMMessage> result;
  result.reserve(converted_.size());
  for (const auto& message : converted_) {
    if (message) result.push_back(*message);
  }
  return result;
}

}  // namespace brivel::agent
