#pragma once

#include <vector>

#include "chat/model/chat_calendar.hpp"
#include "chat/model/chat_entry.hpp"
#include "chat/model/chat_timeline.hpp"

namespace brivel::chat {

/// Turns a timeline into the ordered entries the transcript shows: the history hole when
/// earlier history exists, the branch controls at the root, then for each message its day
/// divider when a new day begins, its parts (calls of the task-status tools hidden), its status
/// line when it ended abnormally and the branch controls based on it, and last the bottom tail.
/// A pure function of its inputs, safe on any thread.
class ChatEntryBuilder {
 public:
  ChatEntryBuilder() = delete;

  /// Never empty: the bottom tail always closes the list.
  [[nodiscard]] static std::vector<ChatEntry> build(const ChatTimeline& timeline,
                                                    const ChatCalendar& calendar);
  /// The end of `build`'s list from the streaming message on: its entries (a day divider when
  /// its day differs from the last sealed message's), then the bottom tail. Costs what the
  /// streaming message holds, whatever the length of the transcript, so a streaming step
  /// rebuilds only these.
  [[nodiscard]] static std::vector<ChatEntry> buildStreamingTail(const ChatTimeline& timeline,
                                                                 const ChatCalendar& calendar);
};

}  // namespace brivel::chat
