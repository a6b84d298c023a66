#pragma once

#include <string>
#include <utility>

#include "chat/model/chat_hasher.hpp"

namespace brivel::chat {

/// Where a message stands in its life. A plain value.
class ChatMessageStatus {
 public:
  enum class Case { streaming, complete, aborted, interrupted, failed };

  static ChatMessageStatus streaming() { return ChatMessageStatus(Case::streaming, {}); }
  /// Its turn completed, or it is a user message.
  static ChatMessageStatus complete() { return ChatMessageStatus(Case::complete, {}); }
  static ChatMessageStatus aborted() { return ChatMessageStatus(Case::aborted, {}); }
  /// Its turn ended interrupted, or another turn's output began while it streamed.
  static ChatMessageStatus interrupted() { return ChatMessageStatus(Case::interrupted, {}); }
  /// Its turn or one of its model calls failed; the failure's display text, possibly empty.
  static ChatMessageStatus failed(std::string message) {
    return ChatMessageStatus(Case::failed, std::move(message));
  }

  [[nodiscard]] Case which() const noexcept { return case_; }
  /// The failure text of a `failed` status, else null.
  [[nodiscard]] const std::string* failureMessageIf() const noexcept {
    return case_ == Case::failed ? &message_ : nullptr;
  }

  bool operator==(const ChatMessageStatus&) const = default;

 private:
  ChatMessageStatus(Case which, std::string message) : case_(which), message_(std::move(message)) {}

  Case case_;
  std::string message_;  // empty unless failed, so equality is that of the cases
};

}  // namespace brivel::chat

/// The case, then a failure's text.
template <>
struct std::hash<brivel::chat::ChatMessageStatus> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatMessageStatus& value) const {
    const auto* message = value.failureMessageIf();
    return brivel::chat::ChatHasher()
        .combine(value.which())
        .combine(message ? std::string_view(*message) : std::string_view())
        .finish();
  }
};
