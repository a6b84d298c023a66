/*
 * Works out where the divider between the primary column and the inspector goes, and how much the
 * window grows or shrinks. The queries change nothing; didShow, didHide and didResize move the
 * state, whose centre is the preserved primary width: set on showing, updated by resizes, dropped
 * on hiding.
 */
#include "app/core/artifact_split_layout.hpp"

#include <algorithm>

namespace brivel::app {

double ArtifactSplitLayout::clamp(double width) const {
  return std::min(limits_.maxInspectorWidth, std::max(limits_.minInspectorWidth, width));
}

double ArtifactSplitLayout::targetDividerPosition(double containerWidth,
                                                  double inspectorWidth) const {
  if (!preservedPrimaryWidth_) return std::max(0.0, containerWidth - inspectorWidth);
  const double lower =
      std::max(limits_.minPrimaryWidth, containerWidth - limits_.maxInspectorWidth);
  const double upper = std::max(0.0, containerWidth - limits_.minInspectorWidth);
  // The upper bound is applied last, so it wins when the two cross. With the default limits, W =
  // 800 gives lower 500 and upper 440: the divider lands at 440 and the inspector keeps 360.
  return std::min(upper, std::max(lower, *preservedPrimaryWidth_));
}

double ArtifactSplitLayout::minDividerCoordinate(double containerWidth) const {
  if (!isInspectorVisible_) return containerWidth;
  return std::max(limits_.minPrimaryWidth, containerWidth - limits_.maxInspectorWidth);
}

double ArtifactSplitLayout::maxDividerCoordinate(double containerWidth) const {
  if (!isInspectorVisible_) return containerWidth;
  return std::max(0.0, containerWidth - limits_.minInspectorWidth);
}

double ArtifactSplitLayout::windowGrowth(double delta, double windowWidth,
                                         std::optional<double> roomToRight) const {
  if (delta == 0) return 0;
  double applied = delta;
  if (delta > 0 && roomToRight) applied = std::min(delta, std::max(0.0, *roomToRight));
  if (applied == 0) return 0;
  // A 600 wide window with delta -200 stops at 500, so the growth returned is -100.
  const double newWidth = std::max(windowWidth + applied, limits_.minPrimaryWidth);
  return newWidth - windowWidth;
}

void ArtifactSplitLayout::didShow(double primaryWidth, double windowGrowth) {
  preservedPrimaryWidth_ = std::max(limits_.minPrimaryWidth, primaryWidth);
  windowExpansion_ += windowGrowth;
  isInspectorVisible_ = true;
}

double ArtifactSplitLayout::didHide() {
  const double expansion = windowExpansion_;
  // Zeroed so that a second hide returns no growth again.
  windowExpansion_ = 0;
  isInspectorVisible_ = false;
  preservedPrimaryWidth_.reset();
  return expansion;
}

void ArtifactSplitLayout::didResize(double primaryWidth) {
  if (isInspectorVisible_) preservedPrimaryWidth_ = primaryWidth;
}

}  // namespace brivel::app
