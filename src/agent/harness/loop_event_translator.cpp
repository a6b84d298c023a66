/*
 * Adds to publicEvents the memory it lacks: which blocks of the current reply were already
 * published as completed while it streamed. Updates fill that set, the message's end drops
 * completions found in it, and a reply cut short by an error, an abort or a failed run has its
 * unpublished text and reasoning completed first. This relies on one translator seeing the loop's
 * events in order, since the set is emptied at a message's start and end and when a run fails.
 */
#include "agent/harness/loop_event_translator.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include "agent/harness/assistant_stream_translation.hpp"
#include "agent/harness/loop_event_translation.hpp"
#include "agent/messages/agent_message.hpp"

namespace brivel::agent {
namespace {

// The turn id publicEvents gives events made outside an operation.
constexpr auto kTurnOutsideOperation = "unknown";

// The key under which a block's completion is remembered, or none for other events.
std::optional<std::string> completedBlockKey(const AgentEvent& event) {
  if (const auto* content = event.getIf<ContentCompleted>()) return content->blockId.rawValue;
  // Block ids and tool call ids share one set; the prefix keeps a call id from being taken for an
  // equal block id.
  if (const auto* call = event.getIf<ToolCallCompleted>()) return "call:" + call->callId.rawValue;
  return std::nullopt;
}

// The reply a loop event leaves unfinished: an aborted or failed reply's end, or the partial
// reply of a failed run; else null.
const AssistantMessage* cutShortReply(const AgentLoopEvent& event) {
  if (const auto* end = event.getIf<AgentLoopEvent::MessageEnd>()) {
    const auto* reply = end->message.getIf<AssistantMessage>();
    const bool isCut = reply != nullptr && (reply->stopReason == StopReason::error ||
                                            reply->stopReason == StopReason::aborted);
    return isCut ? reply : nullptr;
  }
  if (const auto* failed = event.getIf<AgentLoopEvent::RunFailed>()) {
    const auto& partial = failed->failure.partialAssistant;
    // The pointer leads into the event, so it is good only while the event lives.
    return partial ? &*partial : nullptr;
  }
  return nullptr;
}

}  // namespace

// Tool calls of a cut reply get no completion, as their arguments may be incomplete.
std::vector<AgentEvent> LoopEventTranslator::partialCompletions(const AssistantMessage& reply,
                                                                const std::string& turnId) const {
  std::vector<AgentEvent> events;
  const LLMCallID callId(reply.messageId);
  for (std::size_t index = 0; index < reply.content.size(); ++index) {
    const auto& block = reply.content[index];
    auto blockId = contentBlockId(callId, static_cast<int64_t>(index));
    // Matches the key completedBlockKey gives text, so text completed during the stream is not
    // repeated.
    if (completedBlocks_.contains(blockId.rawValue)) continue;
    if (const auto* text = block.getIf<AssistantContentBlock::Text>()) {
      if (text->text.empty()) continue;
      events.push_back(AgentEvent::contentCompleted(
          ContentCompleted{TurnID(turnId), std::move(blockId), callId, AgentContent::text(text->text)}));
    } else if (const auto* reasoning = block.getIf<AssistantContentBlock::Reasoning>()) {
      // Redacted reasoning is kept even without text, since the block still carries its signature
      // and the redacted mark.
      if (reasoning->text.empty() && !reasoning->redacted) continue;
      events.push_back(AgentEvent::reasoningCompleted(
          ReasoningCompleted{TurnID(turnId), std::move(blockId), callId, reasoning->text,
                             reasoning->signature, reasoning->redacted}));
    }
  }
  return events;
}

std::vector<AgentEvent> LoopEventTranslator::translate(const AgentLoopEvent& event,
                                                       std::optional<std::string> liveOperationId,
                                                       const Model& model) {
  std::vector<AgentEvent> partial;
  if (const auto* reply = cutShortReply(event)) {
    // Has to run before the id is moved into publicEvents and before the set is cleared below.
    partial = partialCompletions(*reply, liveOperationId.value_or(kTurnOutsideOperation));
  }
  auto events = publicEvents(event, std::move(liveOperationId), model);
  if (!partial.empty()) {
    // Placed in front so that the content comes before the failed call or the turn's end.
    events.insert(events.begin(), std::make_move_iterator(partial.begin()),
                  std::make_move_iterator(partial.end()));
  }
  switch (event.kind()) {
    case AgentLoopEvent::Kind::messageStart:
      completedBlocks_.clear();
      return events;
    // Reasoning completions are dropped from the stream and not remembered, so the message's end,
    // or partialCompletions for a cut reply, publishes them instead.
    case AgentLoopEvent::Kind::messageUpdate:
      // Filtered in place: a streamed delta should cost no second vector.
      std::erase_if(events, [](const AgentEvent& translated) {
        return translated.getIf<ReasoningCompleted>() != nullptr;
      });
      for (const auto& translated : events) {
        if (auto key = completedBlockKey(translated)) completedBlocks_.insert(std::move(*key));
      }
      return events;
    case AgentLoopEvent::Kind::messageEnd:
      // If block 0 was completed in the stream and block 1 was not, only block 1 is left here.
      // Reasoning has no key and stays.
      std::erase_if(events, [this](const AgentEvent& translated) {
        const auto key = completedBlockKey(translated);
        return key && completedBlocks_.contains(*key);
      });
      completedBlocks_.clear();
      return events;
    case AgentLoopEvent::Kind::runFailed:
      completedBlocks_.clear();
      return events;
    default:
      return events;
  }
}

}  // namespace brivel::agent
