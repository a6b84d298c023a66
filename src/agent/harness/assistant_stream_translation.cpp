#include "agent/harness/assistant_stream_translation.hpp"

#include <cstddef>
#include <string>

#include "agent/io/tool_call_id.hpp"

namespace brivel::agent {
namespace {

const AgentToolCallBlock* streamedToolCallAt(const AssistantMessageSnapshot& message,
                                             int64_t index) {
  if (index < 0) return nullptr;
  const auto* block = message.finishedBlockAt(static_cast<std::size_t>(index));
  return block ? block->getIf<AgentToolCallBlock>() : nullptr;
}

}  // namespace

ContentBlockID contentBlockId(const LLMCallID& llmCallId, int64_t index) {
  return ContentBlockID(llmCallId.rawValue + ".block." + std::to_string(index));
}

std::optional<AgentEvent> translateAssistantMessageEvent(const AssistantMessageEvent& event,
                                                         const AssistantMessageSnapshot& message,
                                                         const TurnID& turnId, const Model& model) {
  const LLMCallID callId(message.fields().messageId);
  switch (event.kind()) {
    case AssistantMessageEvent::Kind::start:
      return AgentEvent::llmCallStarted(LLMCallStarted{callId, LLMRunPurpose::userTurn, model});
    case AssistantMessageEvent::Kind::textDelta: {
      const auto& delta = *event.getIf<AssistantMessageEvent::TextDelta>();
      return AgentEvent::contentDelta(ContentDelta{turnId,
                                                   contentBlockId(callId, delta.contentIndex),
                                                   callId, ContentDeltaValue::text(delta.delta)});
    }
    case AssistantMessageEvent::Kind::textEnd: {
      const auto& end = *event.getIf<AssistantMessageEvent::TextEnd>();
      return AgentEvent::contentCompleted(
          ContentCompleted{turnId, contentBlockId(callId, end.contentIndex), callId,
                           AgentContent::text(end.content)});
    }
    case AssistantMessageEvent::Kind::reasoningDelta: {
      const auto& delta = *event.getIf<AssistantMessageEvent::ReasoningDelta>();
      return AgentEvent::reasoningDelta(
          ReasoningDelta{turnId, contentBlockId(callId, delta.contentIndex), callId, delta.delta});
    }
    case AssistantMessageEvent::Kind::reasoningEnd: {
      // The stream knows neither the final signature nor the redaction; the message end does.
      const auto& end = *event.getIf<AssistantMessageEvent::ReasoningEnd>();
      return AgentEvent::reasoningCompleted(
          ReasoningCompleted{turnId, contentBlockId(callId, end.contentIndex), callId, end.content,
                             std::nullopt, false});
    }
    case AssistantMessageEvent::Kind::toolCallStart: {
      const auto& start = *event.getIf<AssistantMessageEvent::ToolCallStart>();
      const auto* call = streamedToolCallAt(start.partial, start.contentIndex);
      if (!call) return std::nullopt;
      return AgentEvent::toolCallStarted(
          ToolCallStarted{turnId, ToolCallID(call->id), callId, call->name});
    }
    case AssistantMessageEvent::Kind::toolCallDelta: {
      const auto& delta = *event.getIf<AssistantMessageEvent::ToolCallDelta>();
      const auto* call = streamedToolCallAt(message, delta.contentIndex);
      auto toolCallId =
          call ? ToolCallID(call->id)
               : ToolCallID(callId.rawValue + ".tool." + std::to_string(delta.contentIndex));
      return AgentEvent::toolCallDelta(
          ToolCallDelta{turnId, std::move(toolCallId), callId, delta.delta});
    }
    case AssistantMessageEvent::Kind::toolCallEnd: {
      const auto& end = *event.getIf<AssistantMessageEvent::ToolCallEnd>();
      return AgentEvent::toolCallCompleted(ToolCallCompleted{
          turnId, ToolCallID(end.toolCall.id), callId, end.toolCall.name, end.toolCall.arguments});
    }
    case AssistantMessageEvent::Kind::textStart:
    case AssistantMessageEvent::Kind::reasoningStart:
    case AssistantMessageEvent::Kind::done:
    case AssistantMessageEvent::Kind::error:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace brivel::agent
