/*
 * Builds a message whose status comes from the caller or, failing that, from the streaming flag.
 */
#include "chat/model/chat_message.hpp"

#include <utility>

namespace brivel::chat {

ChatMessage ChatMessage::make(MessageID id, ChatRole role, std::vector<ChatContent> content,
                              int64_t timestamp, std::optional<ChatMessageStatus> status,
                              bool isStreaming) {
  // A failed status given with isStreaming true stays failed.
  auto resolved = status ? std::move(*status)
                         : (isStreaming ? ChatMessageStatus::streaming()
                                        : ChatMessageStatus::complete());
  // Values fill the fields by position, so declaration order matters.
  return ChatMessage{std::move(id), role, std::move(content), timestamp, std::move(resolved)};
}

}  // namespace brivel::chat
