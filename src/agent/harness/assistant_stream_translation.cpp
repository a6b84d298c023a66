/*
 * Turns one provider stream event into at most one public agent event. The call id comes from the
 * message being built, and block ids are derived from it and the block's index, so separate events
 * about one block agree without shared state. Tool call ids come from the streamed call itself,
 * which is looked up in a snapshot for starts and deltas and carried by the end event.
 */
#include "agent/harness/assistant_stream_translation.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "agent/io/tool_call_id.hpp"

namespace brivel::agent {
namespace {

// Gives null when the index is negative, when the snapshot has no finished block there, or when
// that block is not a tool call. The pointer refers into `message` and must not outlive it.
const AgentToolCallBlock* streamedToolCallAt(const AssistantMessageSnapshot& message,
                                             int64_t index) {
  // Tested before the cast, which would turn -1 into the largest std::size_t.
  if (index < 0) return nullptr;
  const auto* block = message.finishedBlockAt(static_cast<std::size_t>(index));
  return block ? block->getIf<AgentToolCallBlock>() : nullptr;
}

}  // namespace

// For the call "m1" and index 2 the id is "m1.block.2".
ContentBlockID contentBlockId(const LLMCallID& llmCallId, int64_t index) {
  constexpr std::string_view kInfix = ".block.";
  const auto number = std::to_string(index);
  // Sized once: built for every streamed delta, it should cost one allocation.
  std::string raw;
  raw.reserve(llmCallId.rawValue.size() + kInfix.size() + number.size());
  raw.append(llmCallId.rawValue).append(kInfix).append(number);
  return ContentBlockID(std::move(raw));
}

std::optional<AgentEvent> translateAssistantMessageEvent(const AssistantMessageEvent& event,
                                                         const AssistantMessageSnapshot& message,
                                                         TurnID turnId, const Model& model) {
  // Each case uses `turnId` and `callId` last as it builds its event, so it moves them in.
  LLMCallID callId(message.fields().messageId);
  switch (event.kind()) {
    case AssistantMessageEvent::Kind::start:
      // The started event carries no turn id, so `turnId` goes unused here.
      return AgentEvent::llmCallStarted(
          LLMCallStarted{std::move(callId), LLMRunPurpose::userTurn, model});
    case AssistantMessageEvent::Kind::textDelta: {
      const auto& delta = *event.getIf<AssistantMessageEvent::TextDelta>();
      // Built in its own statement because `callId` is moved into the event just below.
      auto blockId = contentBlockId(callId, delta.contentIndex);
      return AgentEvent::contentDelta(ContentDelta{std::move(turnId), std::move(blockId),
                                                   std::move(callId),
                                                   ContentDeltaValue::text(delta.delta)});
    }
    case AssistantMessageEvent::Kind::textEnd: {
      const auto& end = *event.getIf<AssistantMessageEvent::TextEnd>();
      auto blockId = contentBlockId(callId, end.contentIndex);
      return AgentEvent::contentCompleted(ContentCompleted{std::move(turnId), std::move(blockId),
                                                           std::move(callId),
                                                           AgentContent::text(end.content)});
    }
    case AssistantMessageEvent::Kind::reasoningDelta: {
      const auto& delta = *event.getIf<AssistantMessageEvent::ReasoningDelta>();
      auto blockId = contentBlockId(callId, delta.contentIndex);
      return AgentEvent::reasoningDelta(
          ReasoningDelta{std::move(turnId), std::move(blockId), std::move(callId), delta.delta});
    }
    case AssistantMessageEvent::Kind::reasoningEnd: {
      // The stream knows neither the final signature nor the redaction; the message end does.
      const auto& end = *event.getIf<AssistantMessageEvent::ReasoningEnd>();
      auto blockId = contentBlockId(callId, end.contentIndex);
      return AgentEvent::reasoningCompleted(
          ReasoningCompleted{std::move(turnId), std::move(blockId), std::move(callId), end.content,
                             std::nullopt, false});
    }
    case AssistantMessageEvent::Kind::toolCallStart: {
      const auto& start = *event.getIf<AssistantMessageEvent::ToolCallStart>();
      // Looks in the event's own partial message, not in `message` as the delta case does.
      const auto* call = streamedToolCallAt(start.partial, start.contentIndex);
      // Without the block neither the call's id nor its name is known, so no start is published.
      if (!call) return std::nullopt;
      return AgentEvent::toolCallStarted(
          ToolCallStarted{std::move(turnId), ToolCallID(call->id), std::move(callId), call->name});
    }
    case AssistantMessageEvent::Kind::toolCallDelta: {
      const auto& delta = *event.getIf<AssistantMessageEvent::ToolCallDelta>();
      const auto* call = streamedToolCallAt(message, delta.contentIndex);
      // A delta is still published when its call cannot be found, under an id made from the index:
      // call "m1" and index 2 give "m1.tool.2". This must run before `callId` is moved.
      auto toolCallId =
          call ? ToolCallID(call->id)
               : ToolCallID(callId.rawValue + ".tool." + std::to_string(delta.contentIndex));
      return AgentEvent::toolCallDelta(
          ToolCallDelta{std::move(turnId), std::move(toolCallId), std::move(callId), delta.delta});
    }
    case AssistantMessageEvent::Kind::toolCallEnd: {
      const auto& end = *event.getIf<AssistantMessageEvent::ToolCallEnd>();
      // The end event holds the complete call, so no snapshot lookup is needed and this case
      // cannot come out empty.
      return AgentEvent::toolCallCompleted(
          ToolCallCompleted{std::move(turnId), ToolCallID(end.toolCall.id), std::move(callId),
                            end.toolCall.name, end.toolCall.arguments});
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
