#include "chat/model/chat_entry.hpp"

#include <string_view>

namespace brivel::chat {
namespace {

ChatEntryID pieceID(const MessageID& messageID, const ChatContentID& contentID) {
  return ChatEntryID("msg-" + messageID.raw() + "-content-" + contentID.raw());
}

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
  ChatEntryID operator()(const ChatEntry::Tool& entry) const {
    return ChatEntryID("tool-" + entry.activity.id.raw());
  }
  ChatEntryID operator()(const ChatEntry::DayDivider& entry) const {
    // Integer division truncates toward zero, as the id asks for times before 1970 too.
    return ChatEntryID("divider-" + std::to_string(entry.timestamp / 1000));
  }
  ChatEntryID operator()(const ChatEntry::BranchControl& entry) const {
    const auto& base = entry.fork.baseMessageID;
    return ChatEntryID("branch-" + (base ? base->raw() : std::string("root")));
  }
  ChatEntryID operator()(const ChatEntry::HistoryHole& entry) const {
    return ChatEntryID("hole-" + std::string(toString(entry.edge)));
  }
  ChatEntryID operator()(const ChatEntry::BottomTail&) const { return ChatEntryID("bottom-tail"); }
};

}  // namespace

ChatEntryID ChatEntry::id() const { return std::visit(EntryIdentity{}, value_); }

}  // namespace brivel::chat
