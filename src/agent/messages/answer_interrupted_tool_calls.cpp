#include "agent/messages/answer_interrupted_tool_calls.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

namespace brivel::agent {
namespace {

ToolResultMessage interruptedResultFor(const AgentToolCallBlock& call, int64_t timestamp) {
  ToolResultMessage result;
  result.toolCallId = call.id;
  result.toolName = call.name;
  result.content = {ContentBlock::text(std::string(kInterruptedToolCallText))};
  result.isError = true;
  result.timestamp = timestamp;
  return result;
}

bool isAssistant(const LLMMessage& message) { return message.getIf<AssistantMessage>() != nullptr; }

}  // namespace

std::vector<LLMMessage> answerInterruptedToolCalls(std::vector<LLMMessage> conversation) {
  std::vector<LLMMessage> answered;
  bool hasAnswered = false;
  std::size_t index = 0;
  while (index < conversation.size()) {
    if (!isAssistant(conversation[index])) {
      answered.push_back(conversation[index++]);
      continue;
    }
    // Consecutive replies go out as one turn of the model, and the results of all their calls
    // follow them, up to the model's next turn.
    const auto turnStart = index;
    while (index < conversation.size() && isAssistant(conversation[index])) {
      answered.push_back(conversation[index++]);
    }
    const auto turnEnd = index;
    std::unordered_set<std::string> ids;
    for (auto next = index; next < conversation.size() && !isAssistant(conversation[next]);
         ++next) {
      if (const auto* result = conversation[next].getIf<ToolResultMessage>()) {
        ids.insert(result->toolCallId);
      }
    }
    while (index < conversation.size() &&
           conversation[index].getIf<ToolResultMessage>() != nullptr) {
      answered.push_back(conversation[index++]);
    }
    for (auto reply = turnStart; reply < turnEnd; ++reply) {
      const auto& assistant = std::get<AssistantMessage>(conversation[reply].storage());
      for (const auto& block : assistant.content) {
        const auto* call = block.getIf<AgentToolCallBlock>();
        // A call given twice the same id is answered once: the id names one result.
        if (call == nullptr || !ids.insert(call->id).second) continue;
        answered.push_back(
            LLMMessage::toolResult(interruptedResultFor(*call, assistant.timestamp)));
        hasAnswered = true;
      }
    }
  }
  if (!hasAnswered) return conversation;
  return answered;
}

}  // namespace brivel::agent
