/*
 * Builds, iterates and compares message lists that share their elements. A default-built list has
 * no vector at all, so iteration falls back on one static empty vector, and comparison tries
 * addresses before contents.
 */
#include "chat/model/chat_message_list.hpp"

#include <utility>

namespace brivel::chat {
namespace {

// begin and end must come from the same vector to form a valid range, so both use this single
// instance.
const std::vector<ChatMessageList::Pointer>& emptyMessages() {
  static const std::vector<ChatMessageList::Pointer> kEmpty;
  return kEmpty;
}

}  // namespace

ChatMessageList::ChatMessageList(std::vector<Pointer> messages)
    : messages_(std::make_shared<const std::vector<Pointer>>(std::move(messages))) {}

ChatMessageList ChatMessageList::of(std::vector<ChatMessage> messages) {
  std::vector<Pointer> pointers;
  pointers.reserve(messages.size());
  for (auto& message : messages) {
    pointers.push_back(std::make_shared<const ChatMessage>(std::move(message)));
  }
  return ChatMessageList(std::move(pointers));
}

ChatMessageList::const_iterator ChatMessageList::begin() const noexcept {
  return messages_ ? messages_->begin() : emptyMessages().begin();
}

ChatMessageList::const_iterator ChatMessageList::end() const noexcept {
  return messages_ ? messages_->end() : emptyMessages().end();
}

bool operator==(const ChatMessageList& left, const ChatMessageList& right) {
  if (left.messages_ == right.messages_) return true;
  if (left.size() != right.size()) return false;
  // A null messages_ counts as size zero, so with equal sizes the loop body never dereferences it.
  for (std::size_t index = 0; index < left.size(); ++index) {
    const auto& leftMessage = (*left.messages_)[index];
    const auto& rightMessage = (*right.messages_)[index];
    // Contents are compared only when the addresses differ.
    if (leftMessage != rightMessage && *leftMessage != *rightMessage) return false;
  }
  return true;
}

}  // namespace brivel::chat
