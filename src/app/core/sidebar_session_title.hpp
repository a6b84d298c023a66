#pragma once

#include <string>

namespace brivel::runtime {
struct SessionInfo;
}

namespace brivel::app {

/// A session's title prepared once per change of the session list, so that neither a repaint
/// nor a search keystroke cuts or folds a long title again. A plain value made by of().
struct SidebarSessionTitle {
  /// What a row lays out: the title as ShownTitle cuts it, or the fallback title.
  std::string shown;
  /// What a search reads in order: the title's first characters, as far as
  /// ShownTitle::kMaxSearchedCharacters, folded as the search folds (SidebarSearch::folded).
  std::string searched;
  /// The title's words as SidebarSearch::indexedWords gives them, so that a word past what
  /// `searched` holds is still found.
  std::string words;

  [[nodiscard]] static SidebarSessionTitle of(const runtime::SessionInfo& session);

  bool operator==(const SidebarSessionTitle&) const = default;
};

}  // namespace brivel::app
