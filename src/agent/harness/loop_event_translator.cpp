#include "agent/harness/loop_event_translator.hpp"

#include <utility>
#include <vector>

#include "agent/harness/loop_event_translation.hpp"

namespace brivel::agent {
namespace {

// The key under which a block's completion is remembered, or none for other events.
std::optional<std::string> completedBlockKey(const AgentEvent& event) {
  if (const auto* content = event.getIf<ContentCompleted>()) return content->blockId.rawValue;
  if (const auto* call = event.getIf<ToolCallCompleted>()) return "call:" + call->callId.rawValue;
  return std::nullopt;
}

}  // namespace

std::vector<AgentEvent> LoopEventTranslator::translate(const AgentLoopEvent& event,
                                                       std::optional<std::string> liveOperationId,
                                                       const Model& model) {
  auto events = publicEvents(event, std::move(liveOperationId), model);
  switch (event.kind()) {
    case AgentLoopEvent::Kind::messageStart:
      completedBlocks_.clear();
      return events;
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
      std::erase_if(events, [this](const AgentEvent& translated) {
        const auto key = completedBlockKey(translated);
        return key && completedBlocks_.contains(*key);
      });
      completedBlocks_.clear();
      return events;
    default:
      return events;
  }
}

}  // namespace brivel::agent
