#pragma once

#include "chat/model/chat_identifier.hpp"

namespace brivel::chat {

/// The identity of one entry of the transcript's entry list, computed from what the entry
/// names and nothing else, so an entry keeps it while its content changes. The row pipeline
/// gives each row the id of its entry.
class ChatEntryID : public ChatIdentifier<ChatEntryID> {
 public:
  using ChatIdentifier::ChatIdentifier;

  /// The raw text.
  [[nodiscard]] const std::string& description() const noexcept { return raw(); }
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::ChatEntryID>
    : brivel::chat::ChatIdentifierHash<brivel::chat::ChatEntryID> {};
