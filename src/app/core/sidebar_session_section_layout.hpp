#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_runtime/sessions/session_info.hpp"

namespace brivel::app {

/// How many unpinned sessions a workspace section shows at first, and how many more each
/// "Show more" reveals.
inline constexpr int sidebarSessionPageSize = 10;

/// The sidebar's one order of sessions: dated before undated, newest first, then by id
/// (code points of the canonical form). A strict weak ordering.
[[nodiscard]] bool sidebarSessionSort(const runtime::SessionInfo& first,
                                      const runtime::SessionInfo& second);

/// One workspace's sessions split into what its section draws and what it keeps back. A plain
/// value, made by make(); it points at the sessions it was made from, which it does not own:
/// laying out thousands of sessions copies none of them.
struct SidebarSessionSectionLayout {
  /// Every pinned session, in sidebar order; pinned sessions are never paged.
  std::vector<const runtime::SessionInfo*> pinned;
  /// The unpinned sessions to draw, in sidebar order: the first page (or more, as requested),
  /// plus running sessions and the window's active one wherever they sort.
  std::vector<const runtime::SessionInfo*> visibleRecent;
  int hiddenRecentCount = 0;
  /// What the next "Show more" adds: the smaller of the page size and the hidden count.
  int nextRevealCount = 0;
  /// "Show less" is offered: nothing is hidden and the unpinned sessions exceed one page.
  bool canCollapse = false;

  /// `sessions` in any order, none null, each to outlive the layout; a `requestedVisibleCount`
  /// below `pageSize` asks for one page.
  [[nodiscard]] static SidebarSessionSectionLayout make(
      std::vector<const runtime::SessionInfo*> sessions,
      const std::optional<std::string>& activeSessionId, int requestedVisibleCount,
      int pageSize = sidebarSessionPageSize);
};

}  // namespace brivel::app
