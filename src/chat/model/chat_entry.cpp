/*
 * Gives each entry its id and its hash by visiting the case it holds. The id comes from a few
 * naming fields, while the hash takes in the displayed content too, so a text that grows while
 * streaming keeps its id but changes its hash.
 */
#include "chat/model/chat_entry.hpp"

#include <string_view>
#include <type_traits>
#include <variant>

#include "chat/model/chat_hasher.hpp"

namespace brivel::chat {
namespace {

// Message "m1" and part "c2" give "msg-m1-content-c2". The message's id is included, so equal part
// ids in two messages still give different entries.
ChatEntryID pieceID(const MessageID& messageID, const ChatContentID& contentID) {
  return ChatEntryID("msg-" + messageID.raw() + "-content-" + contentID.raw());
}

// One overload for each case of ChatEntry::Value; std::visit does not compile if a case has none.
struct EntryIdentity {
  ChatEntryID operator()(const ChatEntry::Text& entry) const {
    return pieceID(entry.messageID, entry.contentID);
  }
  ChatEntryID operator()(const ChatEntry::Status& entry) const {
    return pieceID(entry.messageID, entry.contentID);
  }
  ChatEntryID operator()(const ChatEntry::Reasoning& entry) const {
    return pieceID(entry.messageID, entry.contentID);
  }
  ChatEntryID operator()(const ChatEntry::Media& entry) const {
    return pieceID(entry.messageID, entry.contentID);
  }
  // Built from the call's id alone, so the entry's id does not depend on which message holds the
  // call.
  ChatEntryID operator()(const ChatEntry::Tool& entry) const {
    return ChatEntryID("tool-" + entry.activity.id.raw());
  }
  // A time of 1500 ms gives "divider-1", and -1500 ms gives "divider--1".
  ChatEntryID operator()(const ChatEntry::DayDivider& entry) const {
    // Integer division truncates toward zero, as the id asks for times before 1970 too.
    return ChatEntryID("divider-" + std::to_string(entry.timestamp / 1000));
  }
  ChatEntryID operator()(const ChatEntry::BranchControl& entry) const {
    // A fork without a base message takes "root" in place of the message's id.
    const auto& base = entry.fork.baseMessageID;
    return ChatEntryID("branch-" + (base ? base->raw() : std::string("root")));
  }
  ChatEntryID operator()(const ChatEntry::HistoryHole& entry) const {
    return ChatEntryID("hole-" + std::string(toString(entry.edge)));
  }
  // A constant, so a list can hold only one bottom tail if its ids are to be unique.
  ChatEntryID operator()(const ChatEntry::BottomTail&) const { return ChatEntryID("bottom-tail"); }
};

}  // namespace

// The text is built anew at each call and not kept in the entry.
ChatEntryID ChatEntry::id() const { return std::visit(EntryIdentity{}, value_); }

}  // namespace brivel::chat

std::size_t std::hash<brivel::chat::ChatEntry>::operator()(
    const brivel::chat::ChatEntry& value) const {
  using Entry = brivel::chat::ChatEntry;
  brivel::chat::ChatHasher hasher;
  // The case's position goes first, so that cases with like fields, such as Text and Status, feed
  // different sequences.
  hasher.combine(value.value().index());
  std::visit(
      [&hasher](const auto& entry) {
        using Case = std::decay_t<decltype(entry)>;
        if constexpr (std::is_same_v<Case, Entry::Text>) {
          hasher.combine(entry.messageID).combine(entry.contentID).combine(entry.role);
          hasher.combine(entry.text.view()).combine(entry.timestamp).combine(entry.isStreaming);
        } else if constexpr (std::is_same_v<Case, Entry::Status>) {
          hasher.combine(entry.messageID).combine(entry.contentID).combine(entry.kind);
          hasher.combine(entry.text).combine(entry.timestamp);
        } else if constexpr (std::is_same_v<Case, Entry::Reasoning>) {
          hasher.combine(entry.messageID).combine(entry.contentID).combine(entry.text.view());
          hasher.combine(entry.redacted).combine(entry.timestamp).combine(entry.isStreaming);
        } else if constexpr (std::is_same_v<Case, Entry::Media>) {
          hasher.combine(entry.messageID).combine(entry.contentID).combine(entry.media);
        } else if constexpr (std::is_same_v<Case, Entry::Tool>) {
          hasher.combine(entry.messageID).combine(entry.activity);
        } else if constexpr (std::is_same_v<Case, Entry::DayDivider>) {
          hasher.combine(entry.timestamp);
        } else if constexpr (std::is_same_v<Case, Entry::BranchControl>) {
          hasher.combine(entry.fork);
        } else if constexpr (std::is_same_v<Case, Entry::HistoryHole>) {
          hasher.combine(entry.edge);
        } else {
          // The bottom tail has no fields, so its index is its whole hash. A case added to the
          // variant without a branch above stops the build here instead of being hashed by its
          // index alone.
          static_assert(std::is_same_v<Case, Entry::BottomTail>);
        }
      },
      value.value());
  return hasher.finish();
}
