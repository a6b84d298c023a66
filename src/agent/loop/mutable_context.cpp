#include "agent/loop/mutable_context.hpp"

#include <algorithm>
#include <utility>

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
  // Grown by doubling: room for exactly this step's messages would move every conversion
  // again at the next step, a cost that grows with the session.
  if (converted_.capacity() < messages.size()) {
    converted_.reserve(std::max(messages.size(), 2 * converted_.capacity()));
  }
  for (auto index = converted_.size(); index < messages.size(); ++index) {
    auto message = convert(messages[index]);
    // Into the request first, then into the room reserved above, which cannot throw: a failed
    // push leaves the message to be converted again, never counted as converted and missing.
    if (message) request_.messages.push_back(*message);
    converted_.push_back(std::move(message));
  }
  return request_;
}

}  // namespace brivel::agent
