#pragma once

namespace brivel::app {

/// The size a window without remembered geometry opens at: the size it asks for, shrunk to the
/// screen's available area (logical pixels, panels left out) less room for the window's own
/// frame, so its controls and footers are on screen on a small or a scaled display.
struct InitialWindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const InitialWindowSize&) const = default;

  /// Room left for the title bar and borders the window manager adds around the window.
  static constexpr int kFrameWidthAllowance = 16;
  static constexpr int kFrameHeightAllowance = 48;

  /// `wanted` fitted into an available area of `availableWidth` × `availableHeight`. A window
  /// never opens larger than the area, even below its own minimum: a minimum the screen cannot
  /// hold would put its edges off screen.
  [[nodiscard]] static InitialWindowSize fit(InitialWindowSize wanted, int availableWidth,
                                             int availableHeight);
};

}  // namespace brivel::app
