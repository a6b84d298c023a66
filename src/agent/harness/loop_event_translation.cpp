/*
 * Maps one run-loop event to the public events it stands for, keeping nothing between calls. The
 * switch on the event's kind either builds an event on the spot or hands the payload to a helper,
 * and the helpers for message ends and failed runs append to the vector being returned, so the
 * order of appending is the order of publishing. How a reply stopped is judged by one shared test,
 * which settles both what its message end publishes and how the turn is said to end.
 */
#include "agent/harness/loop_event_translation.hpp"

#include <cstddef>
#include <utility>

#include "agent/harness/assistant_stream_translation.hpp"
#include "agent/harness/content_block_mapping.hpp"
#include "agent/io/public_failure.hpp"
#include "agent/io/tool_call_id.hpp"
#include "agent/messages/agent_message.hpp"

namespace brivel::agent {
namespace {

constexpr auto kUnknownTurnId = "unknown";
constexpr auto kReplyFailedText = "LLM call failed";
constexpr auto kToolFailedText = "tool failed";

// Shared by the failed call and the failed turn, so both report the same text for one reply. The
// fallback covers an absent message; one that is present but empty is passed on empty.
AgentFailure replyFailure(const AssistantMessage& reply) {
  return AgentFailure::provider(reply.errorMessage.value_or(kReplyFailedText), std::nullopt);
}

// A reply cut at its length limit counts as a normal end: its blocks are published as completed
// and the turn may end as completed. Callers separate error from the other reasons themselves.
bool endedNormally(StopReason reason) {
  return reason == StopReason::stop || reason == StopReason::length ||
         reason == StopReason::toolUse;
}

// The kind picks which payload is read, and the pointer is used unchecked: kind() and the held
// alternative have to agree.
ToolCallUpdate publicToolUpdate(const AgentToolUpdate& update) {
  switch (update.kind()) {
    case AgentToolUpdate::Kind::textDelta:
      return ToolCallUpdate::textDelta(update.getIf<AgentToolUpdate::TextDelta>()->text);
    case AgentToolUpdate::Kind::status:
      return ToolCallUpdate::status(update.getIf<AgentToolUpdate::Status>()->text);
    case AgentToolUpdate::Kind::progress: {
      const auto& progress = *update.getIf<AgentToolUpdate::Progress>();
      return ToolCallUpdate::progress(progress.completed, progress.total);
    }
  }
  return ToolCallUpdate::status(update.getIf<AgentToolUpdate::Status>()->text);
}

// A success passes on the whole content, a failure just one message: the first text block, even an
// empty one. Content of an image, "no such file" and "exit 1" fails with "no such file"; content
// without text fails with the fixed text.
ToolCallResult publicToolResult(const AgentLoopEvent::ToolExecutionEnd& end) {
  if (!end.isError) return ToolCallResult::success(asAgentContents(end.result.content));
  std::string message = kToolFailedText;
  for (const auto& block : end.result.content) {
    if (const auto* text = block.getIf<ContentBlock::Text>()) {
      message = text->text;
      break;
    }
  }
  return ToolCallResult::failure(AgentFailure::tool(end.toolName, std::move(message)));
}

// The newest assistant reply decides alone, so the search runs backwards past whatever follows it.
// A toolUse reply followed by an error reply ends the turn as failed; the same toolUse reply as
// the last one ends it as completed, as does a run with no reply at all.
TurnEndReason runEndReason(const std::vector<AgentMessage>& messages) {
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    const auto* reply = message->getIf<AssistantMessage>();
    if (!reply) continue;
    if (endedNormally(reply->stopReason)) return TurnEndReason::completed();
    if (reply->stopReason == StopReason::error) return TurnEndReason::failed(replyFailure(*reply));
    return TurnEndReason::aborted();
  }
  return TurnEndReason::completed();
}

// An error yields the failed call and no blocks. A normal end yields the blocks in content order
// and then the completed call, so whoever handles the call's completion has already received its
// content.
void appendReplyEndEvents(const AssistantMessage& reply, const TurnID& turnId, const Model& model,
                          std::vector<AgentEvent>& events) {
  const LLMCallID callId(reply.messageId);
  if (reply.stopReason == StopReason::error) {
    events.push_back(AgentEvent::llmCallFailed(
        LLMCallFailed{callId, LLMRunPurpose::userTurn, model, replyFailure(reply)}));
    return;
  }
  // An aborted reply adds nothing here, neither blocks nor a call event; runEndReason reports the
  // abort when the run ends.
  if (!endedNormally(reply.stopReason)) return;
  for (std::size_t index = 0; index < reply.content.size(); ++index) {
    const auto& block = reply.content[index];
    // The index counts blocks of every type, so an id follows the block's position in the reply:
    // in text, tool call, text, the second text has index 2. Tool calls use up an index but are
    // published under their own id.
    const auto blockId = contentBlockId(callId, static_cast<int64_t>(index));
    if (const auto* text = block.getIf<AssistantContentBlock::Text>()) {
      events.push_back(AgentEvent::contentCompleted(
          ContentCompleted{turnId, blockId, callId, AgentContent::text(text->text)}));
    } else if (const auto* reasoning = block.getIf<AssistantContentBlock::Reasoning>()) {
      events.push_back(AgentEvent::reasoningCompleted(ReasoningCompleted{
          turnId, blockId, callId, reasoning->text, reasoning->signature, reasoning->redacted}));
    } else if (const auto* call = block.getIf<AgentToolCallBlock>()) {
      events.push_back(AgentEvent::toolCallCompleted(
          ToolCallCompleted{turnId, ToolCallID(call->id), callId, call->name, call->arguments}));
    }
  }
  events.push_back(AgentEvent::llmCallCompleted(
      LLMCallCompleted{callId, LLMRunPurpose::userTurn, model, reply.responseId, reply.usage}));
}

// A message of another type than these three adds no event.
void appendMessageEndEvents(const AgentMessage& message, const TurnID& turnId, const Model& model,
                            std::vector<AgentEvent>& events) {
  if (const auto* user = message.getIf<UserMessage>()) {
    events.push_back(
        AgentEvent::prompted(Prompted{turnId, user->messageId, asAgentContents(user->content)}));
  } else if (const auto* reply = message.getIf<AssistantMessage>()) {
    appendReplyEndEvents(*reply, turnId, model, events);
  } else if (const auto* mailbox = message.getIf<MailboxMessage>()) {
    events.push_back(mailboxEvent(*mailbox));
  }
}

// Cancelling is no failure of the call: the turn ends as aborted and no failed call is published.
// Any other error is published twice, first as the call's failure and then as the turn's.
void appendRunFailedEvents(const AgentRunFailure& failure, const TurnID& turnId, const Model& model,
                           std::vector<AgentEvent>& events) {
  if (failure.error.kind() == AgentError::Kind::cancelled) {
    events.push_back(AgentEvent::turnEnded(TurnEnded{turnId, TurnEndReason::aborted()}));
    return;
  }
  auto publicError = publicFailure(failure.error);
  // With a partial reply the failure carries that reply's id, which ties it to blocks published
  // under the same call. Without one an id is made from the turn: turn "t1" gives "t1.llm".
  const LLMCallID callId(failure.partialAssistant ? failure.partialAssistant->messageId
                                                  : turnId.rawValue + ".llm");
  events.push_back(AgentEvent::llmCallFailed(
      LLMCallFailed{callId, LLMRunPurpose::userTurn, model, publicError}));
  // The failure was copied into the call's event above, so it can be moved only now.
  events.push_back(
      AgentEvent::turnEnded(TurnEnded{turnId, TurnEndReason::failed(std::move(publicError))}));
}

}  // namespace

std::vector<AgentEvent> publicEvents(const AgentLoopEvent& event,
                                     std::optional<std::string> liveOperationId,
                                     const Model& model) {
  TurnID turnId(liveOperationId ? std::move(*liveOperationId) : std::string(kUnknownTurnId));
  std::vector<AgentEvent> events;
  switch (event.kind()) {
    case AgentLoopEvent::Kind::agentStart:
      events.push_back(AgentEvent::turnStarted(TurnStarted{turnId}));
      break;
    case AgentLoopEvent::Kind::messageUpdate: {
      const auto& update = *event.getIf<AgentLoopEvent::MessageUpdate>();
      // Moving the turn id is fine here because this case leaves the switch without reading it
      // again.
      if (auto translated = translateAssistantMessageEvent(
              update.assistantMessageEvent, update.message, std::move(turnId), model)) {
        events.push_back(std::move(*translated));
      }
      break;
    }
    case AgentLoopEvent::Kind::messageEnd:
      appendMessageEndEvents(event.getIf<AgentLoopEvent::MessageEnd>()->message, turnId, model,
                             events);
      break;
    case AgentLoopEvent::Kind::toolExecutionUpdate: {
      const auto& update = *event.getIf<AgentLoopEvent::ToolExecutionUpdate>();
      events.push_back(AgentEvent::toolCallExecutionUpdated(ToolCallExecutionUpdated{
          ToolCallID(update.toolCallId), publicToolUpdate(update.update)}));
      break;
    }
    case AgentLoopEvent::Kind::toolExecutionEnd: {
      const auto& end = *event.getIf<AgentLoopEvent::ToolExecutionEnd>();
      events.push_back(AgentEvent::toolCallExecutionCompleted(
          ToolCallExecutionCompleted{ToolCallID(end.toolCallId), publicToolResult(end)}));
      break;
    }
    case AgentLoopEvent::Kind::agentEnd:
      events.push_back(AgentEvent::turnEnded(
          TurnEnded{turnId, runEndReason(event.getIf<AgentLoopEvent::AgentEnd>()->messages)}));
      break;
    case AgentLoopEvent::Kind::runFailed:
      appendRunFailedEvents(event.getIf<AgentLoopEvent::RunFailed>()->failure, turnId, model,
                            events);
      break;
    // Named one by one rather than under a default, so that a compiler warning about unhandled
    // enumerators can point here when a kind is added.
    case AgentLoopEvent::Kind::turnStart:
    case AgentLoopEvent::Kind::turnEnd:
    case AgentLoopEvent::Kind::messageStart:
    case AgentLoopEvent::Kind::toolExecutionStart:
      break;
  }
  return events;
}

AgentEvent mailboxEvent(const MailboxMessage& message) {
  return AgentEvent::mailbox(MailboxContent{message.kind, asAgentContents(message.body)});
}

}  // namespace brivel::agent
