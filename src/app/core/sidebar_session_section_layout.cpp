/*
 * Orders a workspace's sessions and splits them into pinned, drawn and held-back ones. The sort
 * runs first, so both lists inherit its order from the walks that fill them. The counts come last,
 * from what was really drawn, because running and active sessions can exceed the page.
 */
#include "app/core/sidebar_session_section_layout.hpp"

#include <algorithm>
#include <set>

#include "platform/unicode_text.hpp"

namespace brivel::app {

namespace {

// NFC strings compare by code point when compared byte by byte: UTF-8 keeps code point order.
bool isIdBefore(const std::string& first, const std::string& second) {
  // Ids that differ only in composition tie: neither comes before the other.
  return platform::toNfc(first) < platform::toNfc(second);
}

}  // namespace

bool sidebarSessionSort(const runtime::SessionInfo& first, const runtime::SessionInfo& second) {
  if (first.updatedAt && !second.updatedAt) return true;
  if (!first.updatedAt && second.updatedAt) return false;
  // Here both dates are present or both absent, so testing the first also covers reading the
  // second.
  if (first.updatedAt && *first.updatedAt != *second.updatedAt) {
    return *first.updatedAt > *second.updatedAt;
  }
  return isIdBefore(first.sessionId, second.sessionId);
}

SidebarSessionSectionLayout SidebarSessionSectionLayout::make(
    std::vector<const runtime::SessionInfo*> sessions,
    const std::optional<std::string>& activeSessionId, int requestedVisibleCount, int pageSize) {
  std::sort(sessions.begin(), sessions.end(),
            [](const auto* first, const auto* second) { return sidebarSessionSort(*first, *second); });
  SidebarSessionSectionLayout layout;
  std::vector<const runtime::SessionInfo*> recent;
  for (const auto* session : sessions) (session->pinned ? layout.pinned : recent).push_back(session);
  const auto recentCount = static_cast<int>(recent.size());
  // With 25 recent sessions and a page of 10, a request of 0 gives 10 and one of 40 gives 25.
  const int visibleCount = std::clamp(std::max(requestedVisibleCount, pageSize), 0, recentCount);
  for (int index = 0; index < recentCount; ++index) {
    const auto* session = recent[static_cast<std::size_t>(index)];
    const bool isKept = session->running || session->sessionId == activeSessionId;
    if (index < visibleCount || isKept) layout.visibleRecent.push_back(session);
  }
  // If one running session sorts past that page of 10, 11 are drawn, 14 stay hidden and the next
  // reveal is 10.
  layout.hiddenRecentCount =
      std::max(0, recentCount - static_cast<int>(layout.visibleRecent.size()));
  layout.nextRevealCount = std::max(0, std::min(pageSize, layout.hiddenRecentCount));
  layout.canCollapse = layout.hiddenRecentCount == 0 && pageSize < recentCount;
  return layout;
}

}  // namespace brivel::app
