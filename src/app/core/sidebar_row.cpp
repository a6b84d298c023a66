#include "app/core/sidebar_row.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "app/core/sidebar_dialog_texts.hpp"
#include "app/core/sidebar_search.hpp"
#include "app/core/shown_title.hpp"
#include "app/core/sidebar_session_section_layout.hpp"

namespace brivel::app {

namespace {

using Kind = SidebarRow::Kind;

std::string shownTitle(const runtime::SessionInfo& session) {
  return session.title ? ShownTitle::of(*session.title) : session.displayTitle();
}

SidebarRow sessionRow(Kind kind, const runtime::SessionInfo& session, std::string text,
                      const std::optional<std::string>& activeSessionId) {
  SidebarRow row{.kind = kind,
                 .cwd = session.cwd,
                 .text = std::move(text),
                 .session = session,
                 .title = shownTitle(session)};
  row.isActive = session.sessionId == activeSessionId;
  return row;
}

std::vector<SidebarRow> searchRows(const SidebarRow::Input& input) {
  const auto hits = SidebarSearch::hits(input.sessions, input.query, input.workspaceName);
  std::vector<SidebarRow> rows;
  rows.push_back({.kind = Kind::resultsHeader, .text = fmt::format("Results ({})", hits.size())});
  if (hits.empty()) rows.push_back({.kind = Kind::noResults});
  for (const auto& hit : hits) {
    rows.push_back(sessionRow(Kind::result, hit.session, hit.workspaceName, input.activeSessionId));
  }
  return rows;
}

}  // namespace

std::vector<SidebarRow> SidebarRow::build(const Input& input) {
  if (SidebarSearch::isSearching(input.query)) return searchRows(input);
  if (input.workspaces.empty()) return {SidebarRow{.kind = Kind::emptyState}};

  // One pass over the rows, so that many workspaces do not each scan every session.
  std::map<std::string, std::vector<runtime::SessionInfo>> listedByFolder;
  for (const auto& session : input.sessions) {
    if (!session.archived && !session.deleted) listedByFolder[session.cwd].push_back(session);
  }
  std::vector<std::string> folders;
  const auto& defaultPath = input.defaultWorkspacePath;
  const bool listsDefault =
      std::find(input.workspaces.begin(), input.workspaces.end(), defaultPath) !=
      input.workspaces.end();
  if (listsDefault) folders.push_back(defaultPath);
  for (const auto& folder : input.workspaces) {
    if (!listsDefault || folder != defaultPath) folders.push_back(folder);
  }

  std::vector<SidebarRow> rows;
  for (const auto& folder : folders) {
    const bool isExpanded = input.isExpanded(folder);
    rows.push_back({.kind = Kind::workspaceHeader,
                    .cwd = folder,
                    .text = input.workspaceName(folder),
                    .isDefaultWorkspace = folder == defaultPath,
                    .isExpanded = isExpanded});
    if (!isExpanded) continue;
    auto listed = listedByFolder.find(folder);
    auto layout = SidebarSessionSectionLayout::make(
        listed == listedByFolder.end() ? std::vector<runtime::SessionInfo>{}
                                       : std::move(listed->second),
        input.activeSessionId, input.requestedVisibleCount(folder));
    for (const auto* group : {&layout.pinned, &layout.visibleRecent}) {
      for (const auto& session : *group) {
        rows.push_back(
            sessionRow(Kind::session, session, shownTitle(session), input.activeSessionId));
      }
    }
    if (layout.hiddenRecentCount > 0) {
      rows.push_back({.kind = Kind::showMore,
                      .cwd = folder,
                      .text = SidebarDialogTexts::showMoreLabel(layout.nextRevealCount)});
    } else if (layout.canCollapse) {
      rows.push_back({.kind = Kind::showLess, .cwd = folder, .text = "Show less"});
    }
  }
  return rows;
}

}  // namespace brivel::app
