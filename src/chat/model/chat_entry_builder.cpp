/*
 * Flattens a timeline into the transcript's entries in one pass over the sealed messages, followed
 * by the streaming one. Both public methods send each message through appendMessage, which adds
 * the divider, parts, status line and forks in that order. The day of the message before is
 * carried from call to call in `previousDay`, so messages must be passed in display order.
 * Clearing it forces a divider before the next message.
 */
#include "chat/model/chat_entry_builder.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace brivel::chat {
namespace {

// Their calls report on other tool calls and would only repeat them.
constexpr std::array<std::string_view, 2> kHiddenToolNames = {"TaskStatus", "TaskStop"};

// Names must match exactly, case included.
bool isHidden(const ChatToolActivity& activity) {
  for (const auto name : kHiddenToolNames) {
    if (activity.name == name) return true;
  }
  return false;
}

struct StatusLine {
  ChatTerminalStatus kind;
  std::string text;
};

// None for a message that is still streaming or ended normally; those get no line.
std::optional<StatusLine> statusLine(const ChatMessageStatus& status) {
  switch (status.which()) {
    case ChatMessageStatus::Case::streaming:
    case ChatMessageStatus::Case::complete:
      return std::nullopt;
    case ChatMessageStatus::Case::aborted:
      return StatusLine{ChatTerminalStatus::aborted, "Aborted"};
    case ChatMessageStatus::Case::interrupted:
      return StatusLine{ChatTerminalStatus::interrupted, "Interrupted"};
    case ChatMessageStatus::Case::failed:
      // Relies on failureMessageIf() being non-null in the failed case.
      return StatusLine{ChatTerminalStatus::failed, "Error: " + *status.failureMessageIf()};
  }
  return std::nullopt;
}

void appendParts(const ChatMessage& message, std::vector<ChatEntry>& entries) {
  // The state belongs to the message, so while it streams every text and reasoning entry of it is
  // marked as streaming, not just the last.
  const bool isStreaming = message.isStreaming();
  for (const auto& part : message.content) {
    if (const auto* text = part.getIf<ChatContent::Text>()) {
      entries.emplace_back(ChatEntry::Text{message.id, text->id, message.role, text->text,
                                           message.timestamp, isStreaming});
    } else if (const auto* reasoning = part.getIf<ChatContent::Reasoning>()) {
      entries.emplace_back(ChatEntry::Reasoning{message.id, reasoning->id, reasoning->text,
                                                reasoning->redacted, message.timestamp,
                                                isStreaming});
    } else if (const auto* media = part.getIf<ChatContent::Media>()) {
      entries.emplace_back(ChatEntry::Media{message.id, media->id, media->media});
    } else if (const auto* activity = part.getIf<ChatToolActivity>()) {
      // A hidden call is dropped without a trace, but its message still gets its divider, status
      // line and forks.
      if (!isHidden(*activity)) entries.emplace_back(ChatEntry::Tool{message.id, *activity});
    }
  }
}

void appendForks(const ChatTimeline& timeline, const std::optional<MessageID>& base,
                 std::vector<ChatEntry>& entries) {
  for (const auto& fork : timeline.forks) {
    // Two absent bases compare equal, so passing none as `base` selects the forks at the root.
    if (fork.baseMessageID == base) entries.emplace_back(ChatEntry::BranchControl{fork});
  }
}

void appendMessage(const ChatTimeline& timeline, const ChatMessage& message,
                   const ChatCalendar& calendar, std::optional<int64_t>& previousDay,
                   std::vector<ChatEntry>& entries) {
  const auto day = calendar.dayNumber(message.timestamp);
  // An empty `previousDay` differs from any day, so the first message gets a divider.
  if (day != previousDay) entries.emplace_back(ChatEntry::DayDivider{message.timestamp});
  previousDay = day;
  appendParts(message, entries);
  if (auto line = statusLine(message.status)) {
    // The content id is made up from the message's: "m1" gives "status-m1", and the entry's id
    // becomes "msg-m1-content-status-m1".
    entries.emplace_back(ChatEntry::Status{message.id, ChatContentID("status-" + message.id.raw()),
                                           line->kind, std::move(line->text),
                                           message.timestamp});
  }
  // Passing the id makes an optional copy of it; the check spares that for each message when there
  // are no forks.
  if (!timeline.forks.empty()) appendForks(timeline, message.id, entries);
}

}  // namespace

std::vector<ChatEntry> ChatEntryBuilder::build(const ChatTimeline& timeline,
                                               const ChatCalendar& calendar) {
  // Sized once: an entry is large, and a long transcript's list grown by doubling would hold
  // up to twice its size, and three times while it moves, at every reconciliation.
  std::size_t bound = timeline.forks.size() + 2;
  // Each message may add a divider and a status line to its parts. With one fork and two messages
  // of three parts, the bound is 1 + 2 + 2 * (3 + 2) = 13. It only sets the capacity, so hidden
  // calls or missing dividers merely leave room unused.
  for (const auto& message : timeline.sealedMessages) bound += message->content.size() + 2;
  if (timeline.streamingMessage) bound += timeline.streamingMessage->content.size() + 2;
  std::vector<ChatEntry> entries;
  entries.reserve(bound);
  if (timeline.hasEarlier) entries.emplace_back(ChatEntry::HistoryHole{HistoryHoleEdge::top});
  appendForks(timeline, std::nullopt, entries);
  std::optional<int64_t> previousDay;
  std::size_t index = 0;
  for (const auto& message : timeline.sealedMessages) {
    // The index names the message the hole stands before: 2 puts it between the second and third.
    // An absent index matches none.
    if (timeline.holeIndex == index++) {
      entries.emplace_back(ChatEntry::HistoryHole{HistoryHoleEdge::top});
      // The messages below the hole are not known to follow on the same day.
      previousDay.reset();
    }
    appendMessage(timeline, *message, calendar, previousDay, entries);
  }
  // An index at or past the end was not met in the loop, so the hole goes after the last sealed
  // message and before the streaming one. With no sealed messages, index 0 lands here.
  if (timeline.holeIndex && *timeline.holeIndex >= timeline.sealedMessages.size()) {
    entries.emplace_back(ChatEntry::HistoryHole{HistoryHoleEdge::top});
    previousDay.reset();
  }
  if (timeline.streamingMessage) {
    appendMessage(timeline, *timeline.streamingMessage, calendar, previousDay, entries);
  }
  entries.emplace_back(ChatEntry::BottomTail{});
  return entries;
}

std::vector<ChatEntry> ChatEntryBuilder::buildStreamingTail(const ChatTimeline& timeline,
                                                            const ChatCalendar& calendar) {
  std::vector<ChatEntry> entries;
  if (timeline.streamingMessage) {
    std::optional<int64_t> previousDay;
    const auto& sealed = timeline.sealedMessages;
    // Stands in for the day that `build` would have carried here from its loop, so a reply on the
    // same day as the last sealed message gets no second divider.
    if (!sealed.empty()) previousDay = calendar.dayNumber(sealed[sealed.size() - 1].timestamp);
    appendMessage(timeline, *timeline.streamingMessage, calendar, previousDay, entries);
  }
  // Without a streaming message this is the only entry.
  entries.emplace_back(ChatEntry::BottomTail{});
  return entries;
}

}  // namespace brivel::chat
