#pragma once

namespace brivel::chat {

/// The phase of a scroll as the list view reports it.
enum class ScrollPhase { idle, tracking, interacting, programmatic };

/// Whether the transcript follows its newest output: exactly while the viewport's bottom lies
/// within `nearBottomThreshold` points of the content's bottom. A plain value on the GUI thread.
struct FollowPolicy {
  bool isFollowingBottom = true;
  double nearBottomThreshold = 96;

  /// Decides anew from the distance of the viewport's bottom above the content's bottom.
  void apply(double clipMinY) {
    const double distance = clipMinY > 0 ? clipMinY : 0;
    isFollowingBottom = distance <= nearBottomThreshold;
  }
  /// The user took the scroll over; the next `apply` decides again.
  void userInitiatedScrollStarted() { isFollowingBottom = false; }
};

}  // namespace brivel::chat
