#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "chat/model/chat_branch_fork.hpp"
#include "chat/model/chat_message.hpp"
#include "chat/model/chat_message_list.hpp"
#include "chat/model/message_id.hpp"

namespace brivel::chat {

/// What the transcript shows of a conversation, as one immutable value: the messages live
/// events no longer extend, the one still streaming, whether older history exists, the message
/// the reducer created last, and the branch points. Its message parts are shared, so a copy
/// costs a few references; any thread may read it.
struct ChatTimeline {
  /// Oldest first. As a rule finished; a message that never saw its turn end keeps `streaming`.
  ChatMessageList sealedMessages;
  /// The message live events still extend, shown after the sealed ones; null when none.
  std::shared_ptr<const ChatMessage> streamingMessage;
  /// History older than the first message exists and is not loaded.
  bool hasEarlier = false;
  std::optional<MessageID> activeLeaf;
  std::vector<ChatBranchFork> forks;
  /// History between the first `*holeIndex` sealed messages (the start of the branch) and the
  /// rest exists and is not loaded; absent when the loaded history is one piece.
  std::optional<std::size_t> holeIndex;

  /// The last message becomes the streaming one when it streams; every message before it, a
  /// streaming one included, is sealed.
  [[nodiscard]] static ChatTimeline fromMessages(std::vector<ChatMessage> messages,
                                                 bool hasEarlier,
                                                 std::optional<MessageID> activeLeaf,
                                                 std::vector<ChatBranchFork> forks);

  /// The sealed messages followed by the streaming one, if any.
  [[nodiscard]] std::vector<ChatMessageList::Pointer> messages() const;

  /// Field by field; the streaming messages by value, absent only to absent.
  friend bool operator==(const ChatTimeline& left, const ChatTimeline& right);
};

}  // namespace brivel::chat
