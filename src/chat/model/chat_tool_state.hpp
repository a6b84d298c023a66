#pragma once

#include <string>
#include <utility>

#include "chat/model/chat_hasher.hpp"

namespace brivel::chat {

/// Where a tool call stands. The reducer never produces `pending`, but the tool cards show it.
/// A plain value.
class ChatToolState {
 public:
  enum class Case { pending, running, succeeded, failed };

  static ChatToolState pending() { return ChatToolState(Case::pending, {}); }
  /// The model streams the call, or the tool executes it.
  static ChatToolState running() { return ChatToolState(Case::running, {}); }
  static ChatToolState succeeded() { return ChatToolState(Case::succeeded, {}); }
  /// The execution failed; the failure's display text.
  static ChatToolState failed(std::string message) {
    return ChatToolState(Case::failed, std::move(message));
  }

  [[nodiscard]] Case which() const noexcept { return case_; }
  /// The failure text of a `failed` state, else null.
  [[nodiscard]] const std::string* failureMessageIf() const noexcept {
    return case_ == Case::failed ? &message_ : nullptr;
  }

  bool operator==(const ChatToolState&) const = default;

 private:
  ChatToolState(Case which, std::string message) : case_(which), message_(std::move(message)) {}

  Case case_;
  std::string message_;  // empty unless failed, so equality is that of the cases
};

}  // namespace brivel::chat

/// The case, then a failure's text.
template <>
struct std::hash<brivel::chat::ChatToolState> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatToolState& value) const {
    const auto* message = value.failureMessageIf();
    return brivel::chat::ChatHasher()
        .combine(value.which())
        .combine(message ? std::string_view(*message) : std::string_view())
        .finish();
  }
};
