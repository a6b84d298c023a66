#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_runtime/sessions/session_info.hpp"

namespace brivel::app {

/// One session found by the sidebar's search, with the shown name of its workspace at the
/// time of the search.
struct SidebarSearchHit {
  runtime::SessionInfo session;
  std::string workspaceName;
};

/// The sidebar's search over session titles and workspace names. Stateless.
struct SidebarSearch {
  /// The query split at Unicode white space, each piece case-folded; no empty pieces.
  [[nodiscard]] static std::vector<std::string> keywords(std::string_view query);

  /// Whether every keyword occurs, ignoring case but not accents, in the session's shown
  /// title or in `workspaceName`. No keywords match every session.
  [[nodiscard]] static bool matches(const runtime::SessionInfo& session,
                                    std::string_view workspaceName,
                                    const std::vector<std::string>& keywords);

  /// The query holds something other than white space.
  [[nodiscard]] static bool isSearching(std::string_view query);

  /// The sessions of `rows` that are neither archived nor deleted and match `query`, in
  /// sidebar order (pinned ones not lifted). `workspaceName` is asked once per folder.
  [[nodiscard]] static std::vector<SidebarSearchHit> hits(
      std::span<const runtime::SessionInfo> rows, std::string_view query,
      const std::function<std::string(const std::string& cwd)>& workspaceName);
};

}  // namespace brivel::app
