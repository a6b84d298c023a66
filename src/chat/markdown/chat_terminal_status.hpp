#pragma once

namespace brivel::chat {

/// How a turn ended, when it did not end normally.
enum class ChatTerminalStatus { aborted, interrupted, failed };

enum class ChatStatusTone { muted, warning, error };

[[nodiscard]] constexpr ChatStatusTone tone(ChatTerminalStatus status) {
  switch (status) {
    case ChatTerminalStatus::aborted:
      return ChatStatusTone::muted;
    case ChatTerminalStatus::interrupted:
      return ChatStatusTone::warning;
    case ChatTerminalStatus::failed:
      return ChatStatusTone::error;
  }
  return ChatStatusTone::muted;
}

}  // namespace brivel::chat
