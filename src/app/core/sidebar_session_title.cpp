#include "app/core/sidebar_session_title.hpp"

#include "app/core/shown_title.hpp"
#include "app/core/sidebar_search.hpp"
#include "app_runtime/sessions/session_info.hpp"

namespace brivel::app {

SidebarSessionTitle SidebarSessionTitle::of(const runtime::SessionInfo& session) {
  // A title of nothing that draws would leave the row blank: it shows as an untitled one.
  if (!session.title || ShownTitle::of(*session.title).empty()) {
    auto untitled = session;
    untitled.title.reset();
    auto fallback = untitled.displayTitle();
    auto searched = SidebarSearch::folded(fallback);
    return {.shown = std::move(fallback), .searched = std::move(searched), .words = {}};
  }
  const auto& title = *session.title;
  return {
      .shown = ShownTitle::of(title),
      .searched = SidebarSearch::folded(ShownTitle::of(title, ShownTitle::kMaxSearchedCharacters)),
      .words = SidebarSearch::indexedWords(title)};
}

}  // namespace brivel::app
