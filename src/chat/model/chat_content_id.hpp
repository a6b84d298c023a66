#pragma once

#include "chat/model/chat_identifier.hpp"

namespace brivel::chat {

/// Names one part of a message (a text, reasoning, media or tool part).
class ChatContentID : public ChatIdentifier<ChatContentID> {
 public:
  using ChatIdentifier::ChatIdentifier;
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::ChatContentID> : brivel::chat::ChatIdentifierHash<brivel::chat::ChatContentID> {};
