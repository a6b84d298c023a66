#pragma once

namespace brivel::app {

/// The fixed sizes of a main window's split-view shell, in logical pixels. No column has a
/// maximum width.
struct MainWindowShellMetrics {
  static constexpr int minimumSidebarWidth = 220;
  static constexpr int idealSidebarWidth = 260;
  static constexpr int minimumTranscriptWidth = 500;
  static constexpr int idealTranscriptWidth = 720;
  static constexpr int minimumWindowWidth = 720;
  static constexpr int minimumWindowHeight = 480;
  /// The size of a main window with no remembered geometry.
  static constexpr int defaultWindowWidth = 1200;
  static constexpr int defaultWindowHeight = 800;
  /// The size of a window opened for one session with no remembered geometry.
  static constexpr int sessionWindowWidth = 720;
  static constexpr int sessionWindowHeight = 700;
};

}  // namespace brivel::app
