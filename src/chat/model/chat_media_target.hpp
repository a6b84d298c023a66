#pragma once

#include <cstddef>
#include <functional>

#include "chat/model/chat_content_id.hpp"
#include "chat/model/message_id.hpp"

namespace brivel::chat {

/// The address of one media part: its message and its part within that message. The key by
/// which media updates, retries and the visible-area report name a part.
struct ChatMediaTarget {
  MessageID messageID;
  ChatContentID contentID;

  bool operator==(const ChatMediaTarget&) const = default;
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::ChatMediaTarget> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatMediaTarget& target) const {
    const auto message = std::hash<brivel::chat::MessageID>{}(target.messageID);
    return message ^ (std::hash<brivel::chat::ChatContentID>{}(target.contentID) + 0x9e3779b9 +
                      (message << 6) + (message >> 2));
  }
};
