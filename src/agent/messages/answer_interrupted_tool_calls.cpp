#include "agent/messages/answer_interrupted_tool_calls.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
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

/// One turn of the model: its calls, each id once, in call order, with the time of the message
/// that made each, and the position of the result kept for each id.
struct ModelTurn {
  std::vector<std::pair<const AgentToolCallBlock*, int64_t>> calls;
  std::unordered_map<std::string, std::optional<std::size_t>> answers;
};

}  // namespace

std::vector<LLMMessage> answerInterruptedToolCalls(std::vector<LLMMessage> conversation) {
  // First the turns and which result answers which call: a result belongs to the newest turn
  // before it that made a call of its id, and the first such result answers that call.
  std::vector<ModelTurn> turns;
  // The turn that ends at each position, where one does.
  std::vector<std::optional<std::size_t>> turnEndingAt(conversation.size());
  std::unordered_map<std::string, std::size_t> newestTurnOf;
  for (std::size_t index = 0; index < conversation.size(); ++index) {
    const auto& message = conversation[index];
    if (const auto* assistant = message.getIf<AssistantMessage>()) {
      // Consecutive replies go out as one turn of the model, and the results of all their
      // calls follow them.
      if (index == 0 || !isAssistant(conversation[index - 1])) turns.emplace_back();
      auto& turn = turns.back();
      for (const auto& block : assistant->content) {
        const auto* call = block.getIf<AgentToolCallBlock>();
        // A call given twice the same id is answered once: the id names one result.
        if (call == nullptr || !turn.answers.emplace(call->id, std::nullopt).second) continue;
        turn.calls.emplace_back(call, assistant->timestamp);
        newestTurnOf[call->id] = turns.size() - 1;
      }
      if (index + 1 == conversation.size() || !isAssistant(conversation[index + 1])) {
        turnEndingAt[index] = turns.size() - 1;
      }
      continue;
    }
    const auto* result = message.getIf<ToolResultMessage>();
    if (result == nullptr) continue;
    const auto owner = newestTurnOf.find(result->toolCallId);
    if (owner == newestTurnOf.end()) continue;
    auto& answer = turns[owner->second].answers.at(result->toolCallId);
    if (!answer) answer = index;
  }

  // Then each turn followed by the results of its calls, in call order, as a running batch
  // stores them; a call no result answers gets one made here. A result anywhere else, one
  // stored after a later prompt (a batch's late write, an older version's history), a second
  // one for a call, or one of no call the conversation holds, is left out: every wire format
  // wants a call's result right after its turn, and refuses a result whose call is not there.
  std::vector<LLMMessage> sent;
  sent.reserve(conversation.size());
  bool isChanged = false;
  for (std::size_t index = 0; index < conversation.size(); ++index) {
    const auto& message = conversation[index];
    if (message.getIf<ToolResultMessage>() != nullptr) continue;
    sent.push_back(message);
    if (!turnEndingAt[index]) continue;
    const auto& turn = turns[*turnEndingAt[index]];
    for (const auto& [call, timestamp] : turn.calls) {
      const auto& answer = turn.answers.at(call->id);
      if (answer) {
        sent.push_back(conversation[*answer]);
        continue;
      }
      sent.push_back(LLMMessage::toolResult(interruptedResultFor(*call, timestamp)));
      isChanged = true;
    }
  }
  // A conversation with nothing to mend comes back as it was given.
  if (!isChanged && sent.size() == conversation.size()) {
    for (std::size_t index = 0; index < sent.size(); ++index) {
      if (&sent[index].storage() != &conversation[index].storage()) return sent;
    }
    return conversation;
  }
  return sent;
}

}  // namespace brivel::agent
