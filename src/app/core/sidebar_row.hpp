#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/sidebar_session.hpp"
#include "app_runtime/sessions/session_info.hpp"

namespace brivel::app {

/// One line of the sidebar's list, as the list view draws it: a workspace header, a session, a
/// paging control, a search result, or a placeholder. Plain data built by build().
struct SidebarRow {
  enum class Kind {
    emptyState,
    workspaceHeader,
    session,
    showMore,
    showLess,
    resultsHeader,
    result,
    noResults
  };

  Kind kind = Kind::emptyState;
  /// The workspace folder of a header, a session, a result or a paging control.
  std::string cwd{};
  /// The header's or the result's workspace name, the paging label, or the results heading.
  std::string text{};
  /// The session of a session or result row, shared with the sidebar's list.
  std::shared_ptr<const runtime::SessionInfo> session{};
  /// The session's title as a session or result row shows it (see ShownTitle).
  std::string title{};
  /// A header of the default workspace (house mark, no menu).
  bool isDefaultWorkspace = false;
  bool isExpanded = false;
  /// The row shows the window's session.
  bool isActive = false;

  /// What the rows are built from. The three functions are asked once per workspace.
  struct Input {
    /// Borrowed for the build: the store's rows as the sidebar prepared them when the list
    /// last changed.
    std::span<const SidebarSession> sessions;
    /// The store's folders in its order; the default workspace is put first when listed.
    std::vector<std::string> workspaces;
    std::string defaultWorkspacePath;
    std::optional<std::string> activeSessionId;
    /// The search text; anything but white space lists results instead of workspaces.
    std::string query;
    std::function<std::string(const std::string& cwd)> workspaceName;
    std::function<bool(const std::string& cwd)> isExpanded;
    std::function<int(const std::string& cwd)> requestedVisibleCount;
  };

  /// The sidebar's rows: the workspace sections (or the empty state), or, while searching,
  /// the results heading and the hits (or the no-match placeholder).
  [[nodiscard]] static std::vector<SidebarRow> build(const Input& input);
};

}  // namespace brivel::app
