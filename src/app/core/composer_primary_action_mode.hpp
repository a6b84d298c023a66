#pragma once

#include <string_view>

namespace brivel::app {

/// What the composer's primary button does now.
enum class ComposerPrimaryActionMode { send, followUp, stop, disabled };

/// Idle: send when something can be sent, else disabled. Streaming: queue a follow-up when
/// something can be sent, else stop.
[[nodiscard]] constexpr ComposerPrimaryActionMode composerPrimaryActionMode(bool isStreaming,
                                                                            bool canSubmit) {
  if (isStreaming) return canSubmit ? ComposerPrimaryActionMode::followUp : ComposerPrimaryActionMode::stop;
  return canSubmit ? ComposerPrimaryActionMode::send : ComposerPrimaryActionMode::disabled;
}

/// The button's tooltip; "New line (Shift+Return)" replaces "Send (Return)" while Shift is
/// held in send mode.
[[nodiscard]] constexpr std::string_view composerActionHelp(ComposerPrimaryActionMode mode,
                                                            bool shiftHeld) {
  switch (mode) {
    case ComposerPrimaryActionMode::send:
      return shiftHeld ? "New line (Shift+Return)" : "Send (Return)";
    case ComposerPrimaryActionMode::followUp:
      return "Queue for next turn (Return)";
    case ComposerPrimaryActionMode::stop:
      return "Stop";
    case ComposerPrimaryActionMode::disabled:
      return "Send (Return)";
  }
  return "Send (Return)";
}

}  // namespace brivel::app
