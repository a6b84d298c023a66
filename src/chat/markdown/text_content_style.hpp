#pragma once

#include <optional>

#include "chat/model/chat_terminal_status.hpp"

namespace brivel::chat {

/// Ordinary message text, or a status line that reports how a turn ended.
struct TextContentStyle {
  /// Set for a status line.
  std::optional<ChatTerminalStatus> status;

  static TextContentStyle body() { return {}; }
  static TextContentStyle statusLine(ChatTerminalStatus value) { return {value}; }
  [[nodiscard]] bool isStatus() const { return status.has_value(); }
  bool operator==(const TextContentStyle&) const = default;
};

}  // namespace brivel::chat
