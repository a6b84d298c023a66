#pragma once

namespace brivel::app {

/// The artifact side sheet's widths, in logical pixels: the width a window starts with and the
/// limits the split container keeps it within.
struct ArtifactSideSheetMetrics {
  static constexpr double defaultWidth = 440;
  static constexpr double minWidth = 360;
  static constexpr double maxWidth = 820;
};

}  // namespace brivel::app
