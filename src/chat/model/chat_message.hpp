#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "chat/model/chat_content.hpp"
#include "chat/model/chat_message_status.hpp"
#include "chat/model/chat_role.hpp"
#include "chat/model/message_id.hpp"

namespace brivel::chat {

/// One message of the transcript: who speaks, its parts in the order each first arrived, when
/// it was created and where it stands. A plain value.
struct ChatMessage {
  MessageID id;
  ChatRole role = ChatRole::assistant;
  std::vector<ChatContent> content;
  /// Milliseconds since the epoch of the event that created the message; it does not change
  /// when the message grows or is sealed.
  int64_t timestamp = 0;
  ChatMessageStatus status = ChatMessageStatus::complete();

  /// A present status is kept as given; an absent one is `streaming` when `isStreaming` is
  /// true and `complete` otherwise.
  [[nodiscard]] static ChatMessage make(MessageID id, ChatRole role,
                                        std::vector<ChatContent> content, int64_t timestamp,
                                        std::optional<ChatMessageStatus> status,
                                        bool isStreaming = false);

  [[nodiscard]] bool isStreaming() const noexcept {
    return status.which() == ChatMessageStatus::Case::streaming;
  }

  bool operator==(const ChatMessage&) const = default;
};

}  // namespace brivel::chat
