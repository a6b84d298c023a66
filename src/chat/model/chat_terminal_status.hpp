#pragma once

#include "chat/model/chat_status_tone.hpp"

namespace brivel::chat {

/// The abnormal end of a message that its status line reports.
enum class ChatTerminalStatus { aborted, interrupted, failed };

/// Aborted is muted, interrupted a warning, failed an error.
[[nodiscard]] constexpr ChatStatusTone tone(ChatTerminalStatus status) {
  switch (status) {
    case ChatTerminalStatus::aborted:
      return ChatStatusTone::muted;
    case ChatTerminalStatus::interrupted:
      return ChatStatusTone::warning;
    case ChatTerminalStatus::failed:
      return ChatStatusTone::error;
  }
  return ChatStatusTone::error;
}

}  // namespace brivel::chat
