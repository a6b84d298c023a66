#pragma once

namespace brivel::app {

/// Whether a key press in the composer's editor submits: the main Return key (never the
/// keypad's Enter) without Shift, while no input-method composition is in progress. Other
/// modifiers do not matter.
[[nodiscard]] constexpr bool shouldSubmit(bool isMainReturnKey, bool shiftHeld, bool hasMarkedText) {
  return isMainReturnKey && !shiftHeld && !hasMarkedText;
}

}  // namespace brivel::app
