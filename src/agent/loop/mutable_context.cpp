#include "agent/loop/mutable_context.hpp"

namespace brivel::agent {

const Context& MutableContext::requestWithConverted(
    const std::function<std::optional<LLMMessage>(const AgentMessage&)>& convert) {
  if (!isRequestConverted_) {
    request_.messages.clear();
    for (const auto& message : converted_) {
      if (message) request_.messages.push_back(*message);
    }
    isRequestConverted_ = true;
  }
  const auto& messages = current_->messages;
  for (auto index = converted_.size(); index < messages.size(); ++index) {
    converted_.push_back(convert(messages[index]));
    if (converted_.back()) request_.messages.push_back(*converted_.back());
  }
  return request_;
}

}  // namespace brivel::agent
