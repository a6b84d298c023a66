#pragma once

#include "chat/model/chat_identifier.hpp"

namespace brivel::chat {

/// Names one message of the transcript.
class MessageID : public ChatIdentifier<MessageID> {
 public:
  using ChatIdentifier::ChatIdentifier;
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::MessageID> : brivel::chat::ChatIdentifierHash<brivel::chat::MessageID> {};
