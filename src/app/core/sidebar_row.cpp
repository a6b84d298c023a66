/*
 * Turns the prepared sessions, the folders and the window's state into the flat list of rows the
 * sidebar draws. A search text leads to the results alone; otherwise the listed sessions are
 * grouped by folder, the folders are ordered, and each expanded one is laid out below its header.
 * Grouping works with pointers into the input, which must stay alive and unchanged during the
 * build, while the finished rows share ownership of their session info.
 */
#include "app/core/sidebar_row.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "app/core/sidebar_dialog_texts.hpp"
#include "app/core/sidebar_search.hpp"
#include "app/core/sidebar_session_section_layout.hpp"

namespace brivel::app {

namespace {

using Kind = SidebarRow::Kind;

// `text` depends on the kind: a result passes its workspace name, a session row its shown title.
SidebarRow sessionRow(Kind kind, const SidebarSession& session, std::string text,
                      const std::optional<std::string>& activeSessionId) {
  SidebarRow row{.kind = kind,
                 .cwd = session.info->cwd,
                 .text = std::move(text),
                 .session = session.info,
                 .title = session.title().shown};
  // Without an active session the optional is empty and equals no id, so no row is marked.
  row.isActive = session.info->sessionId == activeSessionId;
  return row;
}

std::vector<SidebarRow> searchRows(const SidebarRow::Input& input) {
  const auto hits = SidebarSearch::hits(input.sessions, input.query, input.workspaceName);
  std::vector<SidebarRow> rows;
  // The heading comes even without hits, as "Results (0)" above the placeholder.
  rows.push_back({.kind = Kind::resultsHeader, .text = fmt::format("Results ({})", hits.size())});
  if (hits.empty()) rows.push_back({.kind = Kind::noResults});
  for (const auto& hit : hits) {
    rows.push_back(sessionRow(Kind::result, hit.session, hit.workspaceName, input.activeSessionId));
  }
  return rows;
}

}  // namespace

std::vector<SidebarRow> SidebarRow::build(const Input& input) {
  // Tested before the empty state, so a search lists its results even when there are no
  // workspaces.
  if (SidebarSearch::isSearching(input.query)) return searchRows(input);
  if (input.workspaces.empty()) return {SidebarRow{.kind = Kind::emptyState}};

  // One pass over the rows, so that many workspaces do not each scan every session. The
  // sections are laid out over the shared rows themselves: nothing of a session is copied.
  struct Listed {
    std::vector<const runtime::SessionInfo*> infos;
    // Leads from a pointer the layout gives back to the prepared session it came from, which holds
    // the shown title.
    std::unordered_map<const runtime::SessionInfo*, const SidebarSession*> byInfo;
  };
  std::map<std::string, Listed, std::less<>> listedByFolder;
  for (const auto& session : input.sessions) {
    const auto* info = session.info.get();
    // A folder whose sessions are all hidden gets no entry here, so it ends up as a header alone.
    if (info->archived || info->deleted) continue;
    auto& listed = listedByFolder[info->cwd];
    listed.infos.push_back(info);
    listed.byInfo.emplace(info, &session);
  }
  std::vector<std::string> folders;
  const auto& defaultPath = input.defaultWorkspacePath;
  // The default folder moves to the front only if it is listed: with "home" as the default, a,
  // home, b becomes home, a, b. An unlisted default adds no header.
  const bool listsDefault = std::find(input.workspaces.begin(), input.workspaces.end(),
                                      defaultPath) != input.workspaces.end();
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
    const auto listed = listedByFolder.find(folder);
    if (listed == listedByFolder.end()) continue;
    // The pointer list is moved out of the entry, but byInfo stays behind for the lookups below.
    auto layout =
        SidebarSessionSectionLayout::make(std::move(listed->second.infos), input.activeSessionId,
                                          input.requestedVisibleCount(folder));
    for (const auto* group : {&layout.pinned, &layout.visibleRecent}) {
      for (const auto* info : *group) {
        // at() relies on the layout returning only pointers it was given; a foreign one would
        // throw.
        const auto& session = *listed->second.byInfo.at(info);
        rows.push_back(
            sessionRow(Kind::session, session, session.title().shown, input.activeSessionId));
      }
    }
    // A folder gets at most one paging row. Revealing more goes first, so "Show less" appears only
    // when no recent session is left hidden.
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
