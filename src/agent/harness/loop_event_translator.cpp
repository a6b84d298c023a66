#include "agent/harness/loop_event_translator.hpp"

#include <utility>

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

std::vector<AgentEvent> LoopEventTranslator::translate(
    const AgentLoopEvent& event, const std::optional<std::string>& liveOperationId,
    const Model& model) {
  auto events = publicEvents(event, liveOperationId, model);
  switch (event.kind()) {
    case AgentLoopEvent::Kind::messageStart:
      completedBlocks_.clear();
      return events;
    case AgentLoopEvent::Kind::messageUpdate: {
      std::vector<AgentEvent> kept;
      for (auto& translated : events) {
        if (translated.getIf<ReasoningCompleted>() != nullptr) continue;
        if (auto key = completedBlockKey(translated)) completedBlocks_.insert(std::move(*key));
        kept.push_back(std::move(translated));
      }
      return kept;
    }
    case AgentLoopEvent::Kind::messageEnd: {
      std::vector<AgentEvent> kept;
      for (auto& translated : events) {
        const auto key = completedBlockKey(translated);
        if (key && completedBlocks_.contains(*key)) continue;
        kept.push_back(std::move(translated));
      }
      completedBlocks_.clear();
      return kept;
    }
    default:
      return events;
  }
}

}  // namespace brivel::agent
