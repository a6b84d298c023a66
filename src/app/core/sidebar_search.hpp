#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/sidebar_session.hpp"

namespace brivel::app {

/// One session found by the sidebar's search, with the shown name of its workspace at the
/// time of the search. The session is shared with the sidebar's list, not copied.
struct SidebarSearchHit {
  SidebarSession session;
  std::string workspaceName;
};

/// The sidebar's search over session titles and workspace names. Stateless.
struct SidebarSearch {
  /// The most of a title's words, in bytes with their separating blanks, that indexedWords
  /// keeps; each word is cut to kMaxWordCharacters.
  static constexpr std::size_t kMaxIndexedWordBytes = 4096;
  static constexpr std::size_t kMaxWordCharacters = 64;

  /// The query split at Unicode white space, each piece folded (without what draws nothing); no
  /// empty pieces.
  [[nodiscard]] static std::vector<std::string> keywords(std::string_view query);

  /// Whether every keyword occurs, ignoring case but not accents, in the session's shown
  /// title or in `workspaceName`. No keywords match every session.
  [[nodiscard]] static bool matches(const runtime::SessionInfo& session,
                                    std::string_view workspaceName,
                                    const std::vector<std::string>& keywords);
  /// The same over a title prepared before and a workspace name already folded.
  [[nodiscard]] static bool matches(const SidebarSessionTitle& title,
                                    std::string_view foldedWorkspaceName,
                                    const std::vector<std::string>& keywords);

  /// The query has a keyword: a character that is neither white space nor draws nothing, so a
  /// field that looks empty never searches.
  [[nodiscard]] static bool isSearching(std::string_view query);

  /// The sessions of `rows` that are neither archived nor deleted and match `query`, in
  /// sidebar order (pinned ones not lifted). `workspaceName` is asked once per folder.
  [[nodiscard]] static std::vector<SidebarSearchHit> hits(
      std::span<const SidebarSession> rows, std::string_view query,
      const std::function<std::string(const std::string& cwd)>& workspaceName);

  /// `text` case-folded and composed, without the characters that draw nothing (as ShownTitle
  /// leaves them out), as keywords and the texts they are looked for in are compared. Invalid
  /// UTF-8 is kept as it is.
  [[nodiscard]] static std::string folded(std::string_view text);
  /// The distinct words of `title` (split at white space as a query is), each cut to its first
  /// kMaxWordCharacters characters and folded, blank-separated, in the order they first occur,
  /// until kMaxIndexedWordBytes are held. A keyword holds no white space, so it lies within one
  /// word: this finds a word however far into a pasted page it stands, at a cost per keystroke
  /// that the bounds keep small, and reads the title once, when it is prepared.
  [[nodiscard]] static std::string indexedWords(std::string_view title);
};

}  // namespace brivel::app
