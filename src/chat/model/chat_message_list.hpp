#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "chat/model/chat_message.hpp"

namespace brivel::chat {

/// An immutable list of messages whose elements and spine are shared: copying the list, or a
/// timeline holding it, copies one reference, whatever its length. Built whole and never
/// changed, so any number of threads may read it.
class ChatMessageList {
 public:
  using Pointer = std::shared_ptr<const ChatMessage>;
  using const_iterator = std::vector<Pointer>::const_iterator;

  ChatMessageList() = default;
  /// Every element must be non-null.
  explicit ChatMessageList(std::vector<Pointer> messages);
  [[nodiscard]] static ChatMessageList of(std::vector<ChatMessage> messages);

  [[nodiscard]] std::size_t size() const noexcept { return messages_ ? messages_->size() : 0; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const ChatMessage& operator[](std::size_t index) const {
    return *(*messages_)[index];
  }
  /// Iterates the shared elements, oldest first.
  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;

  /// True when both are copies of one list (or both are empty lists never given messages):
  /// then they hold the same messages, without a look at any of them.
  [[nodiscard]] bool isCopyOf(const ChatMessageList& other) const noexcept {
    return messages_ == other.messages_;
  }

  /// Equal lengths and equal messages in order; shared elements compare without a look inside.
  friend bool operator==(const ChatMessageList& left, const ChatMessageList& right);

 private:
  std::shared_ptr<const std::vector<Pointer>> messages_;
};

}  // namespace brivel::chat
