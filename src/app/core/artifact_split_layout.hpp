#pragma once

#include <optional>

namespace brivel::app {

/// The placement rules of the artifact split container, apart from any widget: where the
/// divider goes, how far a drag may move it, and how much the window grows for the inspector.
/// Widths are in logical pixels; W is the container's width.
class ArtifactSplitLayout {
 public:
  struct Limits {
    double minPrimaryWidth = 500;
    double minInspectorWidth = 360;
    double maxInspectorWidth = 820;
  };

  explicit ArtifactSplitLayout(Limits limits) : limits_(limits) {}

  void setLimits(Limits limits) { limits_ = limits; }
  [[nodiscard]] const Limits& limits() const noexcept { return limits_; }

  /// `width` kept within the inspector's limits; the maximum wins when they cross.
  [[nodiscard]] double clamp(double width) const;

  /// The divider's position for an inspector of `inspectorWidth`. Once the primary column's
  /// width is preserved (after showing or a drag) that width decides and `inspectorWidth` does
  /// not; when the container is too narrow for both minimums, the inspector's wins.
  [[nodiscard]] double targetDividerPosition(double containerWidth, double inspectorWidth) const;

  /// The range a drag may move the divider in; both W while the inspector is hidden.
  [[nodiscard]] double minDividerCoordinate(double containerWidth) const;
  [[nodiscard]] double maxDividerCoordinate(double containerWidth) const;

  /// How much a window `windowWidth` wide grows (or shrinks, for a negative `delta`): never past
  /// `roomToRight` (none when unknown), never below the primary minimum.
  [[nodiscard]] double windowGrowth(double delta, double windowWidth,
                                    std::optional<double> roomToRight) const;

  /// Showing: remembers the primary column's width (at least its minimum) and the growth the
  /// window got.
  void didShow(double primaryWidth, double windowGrowth);
  /// Hiding: returns the growth to give back and forgets the preserved width.
  [[nodiscard]] double didHide();
  /// A drag or a window resize moved the divider; the primary column now has `primaryWidth`.
  void didResize(double primaryWidth);

  [[nodiscard]] bool isInspectorVisible() const noexcept { return isInspectorVisible_; }
  [[nodiscard]] double windowExpansion() const noexcept { return windowExpansion_; }
  [[nodiscard]] std::optional<double> preservedPrimaryWidth() const noexcept {
    return preservedPrimaryWidth_;
  }

 private:
  Limits limits_;
  bool isInspectorVisible_ = false;
  double windowExpansion_ = 0;
  std::optional<double> preservedPrimaryWidth_;
};

}  // namespace brivel::app
