#pragma once

#include "chat/model/chat_identifier.hpp"

namespace brivel::chat {

/// Names one branch of the conversation.
class BranchID : public ChatIdentifier<BranchID> {
 public:
  using ChatIdentifier::ChatIdentifier;
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::BranchID> : brivel::chat::ChatIdentifierHash<brivel::chat::BranchID> {};
