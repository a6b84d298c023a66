#pragma once

#include "chat/rows/chat_scroll_state.hpp"

namespace brivel::chat {

/// The scroll request of a change set or view update, honoured after the change is applied.
struct ChatViewportUpdate {
  ChatScrollState scrollState;
  bool operator==(const ChatViewportUpdate&) const = default;
};

}  // namespace brivel::chat
