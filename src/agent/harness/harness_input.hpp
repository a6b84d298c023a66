#pragma once

#include <utility>
#include <variant>

#include "agent/messages/mailbox_message.hpp"
#include "agent/messages/user_message.hpp"

namespace brivel::agent {

/// An input a harness runs a turn for: a user's prompt (a user turn) or a mailbox delivery (a
/// mailbox turn). When deferred it is stored as the user or mailbox message it carries. A plain
/// value.
class HarnessInput {
 public:
  static HarnessInput userMessage(UserMessage message) { return HarnessInput(std::move(message)); }
  static HarnessInput mailbox(MailboxMessage message) { return HarnessInput(std::move(message)); }

  /// The carried message when it is of kind T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&value_);
  }

 private:
  explicit HarnessInput(std::variant<UserMessage, MailboxMessage> value)
      : value_(std::move(value)) {}

  std::variant<UserMessage, MailboxMessage> value_;
};

}  // namespace brivel::agent
