#pragma once

#include <functional>

#include "chat/model/chat_identifier.hpp"

namespace brivel::chat {

/// The identity of one transcript row, derived from its plan alone, so that a row keeps it while
/// what it shows changes. The row store matches plans to rows by it; the view names rows by it in
/// scroll anchors, selections and actions. Never parsed, stored or sent.
class ChatRowID : public ChatIdentifier<ChatRowID> {
 public:
  using ChatIdentifier::ChatIdentifier;
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::ChatRowID>
    : brivel::chat::ChatIdentifierHash<brivel::chat::ChatRowID> {};
