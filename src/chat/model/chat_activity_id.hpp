#pragma once

#include "chat/model/chat_identifier.hpp"

namespace brivel::chat {

/// Names one tool activity; its text is the tool call's identifier.
class ChatActivityID : public ChatIdentifier<ChatActivityID> {
 public:
  using ChatIdentifier::ChatIdentifier;
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::ChatActivityID> : brivel::chat::ChatIdentifierHash<brivel::chat::ChatActivityID> {};
