/*
 * Turns plain strings into agent events, and a folded timeline back into plain strings, so that a
 * test can compare whole timelines with lists of text. The event builders fill in the nested id
 * types, and entry wraps an event with the id and timestamp of a log entry. On the way out,
 * describe prints ids, statuses and content, and describeShown adds the details of media and
 * running tools. foldedInPages gets its timeline from a harness's stored entries instead, feeding
 * them to one reducer page by page.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/io/events/agent_event.hpp"
#include "chat/model/chat_timeline.hpp"
#include "chat/model/chat_timeline_reducer.hpp"

// Builders of engine events and a one-line description of a timeline's messages, so that the
// reducer's tests read as tables of events and messages.
namespace brivel::chat::timeline_testing {

// Entries made without a timestamp all share time 0, so a test in which time matters must pass its
// own.
inline agent::AgentEventEntry entry(const std::string& id, agent::AgentEvent event,
                                    int64_t timestamp = 0) {
  agent::AgentEventEntry result;
  result.id = agent::AgentEventID(id);
  result.timestamp = timestamp;
  result.event = std::move(event);
  return result;
}

// Each text becomes a content part of its own, in order: {"a", "b"} makes a prompt of two parts,
// not one joined text.
inline agent::AgentEvent prompted(const std::string& turn, std::vector<std::string> texts,
                                  std::optional<std::string> messageId = std::nullopt) {
  std::vector<agent::AgentContent> content;
  for (auto& text : texts) content.push_back(agent::AgentContent::text(std::move(text)));
  return agent::AgentEvent::prompted({agent::TurnID(turn), std::move(messageId), std::move(content)});
}

// The parameters run turn, call, block, while the payload takes the block before the call. All are
// plain strings here, so two ids swapped at a call site still compile.
inline agent::AgentEvent contentDelta(const std::string& turn, const std::string& call,
                                      const std::string& block, const std::string& text) {
  return agent::AgentEvent::contentDelta({agent::TurnID(turn), agent::ContentBlockID(block),
                                          agent::LLMCallID(call),
                                          agent::ContentDeltaValue::text(text)});
}

// Takes finished content of whatever kind, so a block can end as an image as well as text;
// textCompleted is the short form for text.
inline agent::AgentEvent contentCompleted(const std::string& turn, const std::string& call,
                                          const std::string& block, agent::AgentContent content) {
  return agent::AgentEvent::contentCompleted(
      {agent::TurnID(turn), agent::ContentBlockID(block), agent::LLMCallID(call), std::move(content)});
}

inline agent::AgentEvent textCompleted(const std::string& turn, const std::string& call,
                                       const std::string& block, const std::string& text) {
  return contentCompleted(turn, call, block, agent::AgentContent::text(text));
}

inline agent::AgentEvent reasoningDelta(const std::string& turn, const std::string& call,
                                        const std::string& block, const std::string& text) {
  return agent::AgentEvent::reasoningDelta(
      {agent::TurnID(turn), agent::ContentBlockID(block), agent::LLMCallID(call), text});
}

// The field between the text and the redacted flag is left empty, so a test that needs it must
// build the event itself.
inline agent::AgentEvent reasoningCompleted(const std::string& turn, const std::string& call,
                                            const std::string& block, const std::string& text,
                                            bool redacted) {
  return agent::AgentEvent::reasoningCompleted({agent::TurnID(turn), agent::ContentBlockID(block),
                                                agent::LLMCallID(call), text, std::nullopt,
                                                redacted});
}

inline agent::AgentEvent turnEnded(const std::string& turn,
                                   agent::TurnEndReason reason = agent::TurnEndReason::completed()) {
  return agent::AgentEvent::turnEnded({agent::TurnID(turn), std::move(reason)});
}

// Carries the model call's id but no turn. The purpose defaults to a user turn, so a test of a
// call made for another purpose has to pass it.
inline agent::AgentEvent llmCallFailed(
    const std::string& call, const std::string& message,
    agent::LLMRunPurpose purpose = agent::LLMRunPurpose::userTurn) {
  return agent::AgentEvent::llmCallFailed({agent::LLMCallID(call), purpose, std::nullopt,
                                           agent::AgentFailure::internalError(message)});
}

// The started, delta and completed events of a tool call all carry the fixed model call id "L", so
// text or reasoning meant for the same model call must use "L" too. A name of nullopt makes a
// start that does not name the tool, whereas toolCompleted requires a name.
inline agent::AgentEvent toolStarted(const std::string& turn, const std::string& call,
                                     std::optional<std::string> name) {
  return agent::AgentEvent::toolCallStarted(
      {agent::TurnID(turn), agent::ToolCallID(call), agent::LLMCallID("L"), std::move(name)});
}

inline agent::AgentEvent toolDelta(const std::string& turn, const std::string& call,
                                   const std::string& fragment) {
  return agent::AgentEvent::toolCallDelta(
      {agent::TurnID(turn), agent::ToolCallID(call), agent::LLMCallID("L"), fragment});
}

inline agent::AgentEvent toolCompleted(const std::string& turn, const std::string& call,
                                       const std::string& name, agent::JSONValue arguments) {
  return agent::AgentEvent::toolCallCompleted({agent::TurnID(turn), agent::ToolCallID(call),
                                               agent::LLMCallID("L"), name, std::move(arguments)});
}

// Execution events are keyed by the tool call id alone, with no turn or model call, so the id must
// equal the one given to toolStarted for both to concern the same call.
inline agent::AgentEvent toolUpdated(const std::string& call, agent::ToolCallUpdate update) {
  return agent::AgentEvent::toolCallExecutionUpdated({agent::ToolCallID(call), std::move(update)});
}

inline agent::AgentEvent toolSucceeded(const std::string& call, std::vector<std::string> texts) {
  std::vector<agent::AgentContent> content;
  for (auto& text : texts) content.push_back(agent::AgentContent::text(std::move(text)));
  return agent::AgentEvent::toolCallExecutionCompleted(
      {agent::ToolCallID(call), agent::ToolCallResult::success(std::move(content))});
}

/// An image item held in memory, as a tool returns it.
inline agent::AgentContent imageItem(const std::string& bytes,
                                     const std::string& mediaType = "image/png") {
  agent::AgentMedia media;
  // The string is only a container of bytes, copied one by one into the vector, so it may hold
  // zero bytes if the caller built it with them.
  media.source = agent::AgentMedia::Source::bytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  media.mediaType = mediaType;
  return agent::AgentContent::image(std::move(media));
}

// Takes ready content, so one result can mix text with items from imageItem, which toolSucceeded
// cannot do.
inline agent::AgentEvent toolSucceededWith(const std::string& call,
                                           std::vector<agent::AgentContent> content) {
  return agent::AgentEvent::toolCallExecutionCompleted(
      {agent::ToolCallID(call), agent::ToolCallResult::success(std::move(content))});
}

// A failure travels in the same completed event as a success; only the result inside differs.
inline agent::AgentEvent toolFailed(const std::string& call, agent::AgentFailure failure) {
  return agent::AgentEvent::toolCallExecutionCompleted(
      {agent::ToolCallID(call), agent::ToolCallResult::failure(std::move(failure))});
}

inline std::string describe(const ChatMessageStatus& status) {
  switch (status.which()) {
    case ChatMessageStatus::Case::streaming:
      return "streaming";
    case ChatMessageStatus::Case::complete:
      return "complete";
    case ChatMessageStatus::Case::aborted:
      return "aborted";
    case ChatMessageStatus::Case::interrupted:
      return "interrupted";
    case ChatMessageStatus::Case::failed:
      // The dereference relies on the failed case holding a message, so it must stay inside this
      // case.
      return "failed(" + *status.failureMessageIf() + ")";
  }
  // Reached only by a value outside the listed cases. With no default label in the switch, a
  // compiler can warn when a new case is not handled.
  return "?";
}

// Gives the case name alone: unlike a failed message status, a failed tool prints no message here.
inline std::string describe(const ChatToolState& state) {
  switch (state.which()) {
    case ChatToolState::Case::pending:
      return "pending";
    case ChatToolState::Case::running:
      return "running";
    case ChatToolState::Case::succeeded:
      return "succeeded";
    case ChatToolState::Case::failed:
      return "failed";
  }
  return "?";
}

/// "id:status{part,part}" where a text part is "id=text", reasoning "id~text", a medium
/// "id@kind" and a tool call "tool-id(name|arguments|state|result)".
inline std::string describe(const ChatMessage& message) {
  // A complete message m1 with one text part b1 reading "hi" gives "m1:complete{b1=hi}".
  std::string parts;
  for (const auto& part : message.content) {
    if (!parts.empty()) parts += ",";
    if (const auto* text = part.getIf<ChatContent::Text>()) {
      parts += text->id.raw() + "=" + text->text.str();
    } else if (const auto* reasoning = part.getIf<ChatContent::Reasoning>()) {
      // A trailing "!" marks redacted reasoning, so a test can tell it from ordinary reasoning
      // with the same text.
      parts += reasoning->id.raw() + "~" + reasoning->text.str() + (reasoning->redacted ? "!" : "");
    } else if (const auto* media = part.getIf<ChatContent::Media>()) {
      parts += media->id.raw() + "@" + std::string(toString(media->media.kind));
    } else if (const auto* tool = part.getIf<ChatToolActivity>()) {
      // No prefix is added here: the "tool-" of the format has to come from the part's own id. A
      // missing result prints as "-", the same as a result whose text is "-".
      parts += part.id().raw() + "(" + tool->name + "|" + tool->arguments.str() + "|" +
               describe(tool->state) + "|" + tool->result.value_or("-").str() + ")";
    }
  }
  return message.id.raw() + ":" + describe(message.status) + "{" + parts + "}";
}

/// Every message of the timeline, the streaming one last and marked with a leading "*".
inline std::vector<std::string> describe(const ChatTimeline& timeline) {
  std::vector<std::string> result;
  for (const auto& message : timeline.sealedMessages) result.push_back(describe(*message));
  if (timeline.streamingMessage) result.push_back("*" + describe(*timeline.streamingMessage));
  return result;
}

/// A medium as a person sees it: its kind, the case of its state (with a failure's message),
/// its box's natural size, name and caption.
inline std::string describeShown(const ChatMedia& media) {
  // Indexed by the numeric value of the state's case, so the names must keep the order of those
  // cases, and a new case needs a name here or the index can run past the array.
  static constexpr const char* kCases[] = {"remotePending", "downloading", "available",
                                           "decoding",      "ready",       "failed"};
  std::string text = std::string(toString(media.kind)) + "[" +
                     kCases[static_cast<std::size_t>(media.state.which())];
  if (const auto* failed = media.state.getIf<ChatMediaState::Failed>()) {
    text += "(" + failed->message + ")";
  }
  // Without a natural size its bar is left out too, so the name is the second field in that case
  // and the third otherwise.
  if (media.intrinsicSize) {
    text += "|" + std::to_string(media.intrinsicSize->width) + "x" +
            std::to_string(media.intrinsicSize->height);
  }
  return text + "|" + media.filename.value_or("-") + "|" + media.caption.value_or("-") + "]";
}

/// As describe, with every other field a person sees: a tool call's status text, progress and
/// live output, and a medium's state, natural size, name and caption.
inline std::string describeShown(const ChatMessage& message) {
  std::string parts;
  for (const auto& part : message.content) {
    // A comma goes before each part, the first included, because this text follows the closing
    // brace written by describe. Text and reasoning parts add nothing else, so a text part and
    // then a tool call with no details end the line with "},,", the tool's id and "[-||]".
    parts += ",";
    if (const auto* media = part.getIf<ChatContent::Media>()) {
      parts += media->id.raw() + "@" + describeShown(media->media);
    } else if (const auto* tool = part.getIf<ChatToolActivity>()) {
      parts += part.id().raw() + "[" + tool->statusText.value_or("-") + "|";
      // No progress leaves the field empty, while progress without a total prints "?" after the
      // slash, which keeps it apart from a total of 0.
      if (tool->progress) {
        parts += std::to_string(tool->progress->completed) + "/" +
                 (tool->progress->total ? std::to_string(*tool->progress->total) : "?");
      }
      parts += "|" + std::string(tool->liveOutput.text().view()) + "]";
    }
  }
  return describe(message) + parts;
}

/// Every message of the timeline as describeShown gives it, the streaming one last and marked
/// with a leading "*".
inline std::vector<std::string> describeShown(const ChatTimeline& timeline) {
  std::vector<std::string> result;
  for (const auto& message : timeline.sealedMessages) result.push_back(describeShown(*message));
  if (timeline.streamingMessage) {
    result.push_back("*" + describeShown(*timeline.streamingMessage));
  }
  return result;
}

// The harness's stored branch folded as the window reads it: the newest page first, then
// earlier pages of `pageSize` entries until none is left.
inline ChatTimelineReducer::TimelinePtr foldedInPages(agent::AgentHarness& harness, int64_t pageSize) {
  // One reducer serves the whole read, since prependEarlier adds to what replaceAll and the
  // earlier calls have built up in it.
  ChatTimelineReducer reducer;
  auto page = harness.loadLatestDurables(std::nullopt, pageSize);
  const auto hasEarlier = [&](const std::vector<agent::AgentEventEntry>& entries) {
    // Asks the store for one entry before the page, because a full page does not prove that more
    // exist: with exactly pageSize entries stored, the first page is full and nothing precedes it.
    // The empty check comes first, as front() on an empty vector is undefined.
    return !entries.empty() && !harness.loadDurablesBefore(entries.front().id, 1).empty();
  };
  auto timeline = reducer.replaceAll(page, hasEarlier(page));
  // Five entries in pages of 2 are read as 4-5, then 2-3, then 1, where the probe finds nothing
  // earlier and the loop ends.
  while (timeline->hasEarlier) {
    // The page has a first entry here, because hasEarlier gives false for an empty one. That entry
    // is the oldest read so far, and page is replaced before the next probe so that the probe
    // starts from the new front.
    page = harness.loadDurablesBefore(page.front().id, pageSize);
    timeline = reducer.prependEarlier(page, hasEarlier(page));
  }
  return timeline;
}

}  // namespace brivel::chat::timeline_testing
