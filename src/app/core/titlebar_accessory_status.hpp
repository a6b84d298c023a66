#pragma once

namespace brivel::app {

/// What stands beside the open-window button in a window's header: the warning button while
/// there is something to report (even during start-up), a small spinner while the app is
/// still starting, else nothing.
enum class TitlebarAccessoryStatus { warning, loading, none };

[[nodiscard]] constexpr TitlebarAccessoryStatus titlebarAccessoryStatus(bool hasBannerState,
                                                                        bool ready) {
  if (hasBannerState) return TitlebarAccessoryStatus::warning;
  if (!ready) return TitlebarAccessoryStatus::loading;
  return TitlebarAccessoryStatus::none;
}

/// The accessory's width: 44 for the open-window button alone, 80 with a status element.
[[nodiscard]] constexpr int titlebarAccessoryWidth(bool hasBannerState, bool ready) {
  return titlebarAccessoryStatus(hasBannerState, ready) == TitlebarAccessoryStatus::none ? 44 : 80;
}

inline constexpr int kTitlebarAccessoryHeight = 38;

}  // namespace brivel::app
