/*
 * Builds the sidebar texts that carry a count, a workspace name or a session title.
 */
#include "app/core/sidebar_dialog_texts.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace brivel::app {

std::string SidebarDialogTexts::removeWorkspaceMessage(
    const std::string& workspaceName, const std::vector<runtime::SessionInfo>& sessions) {
  // A session both archived and deleted counts once. With five sessions, two of them hidden, the
  // message reads "all 5 sessions in Notes (2 of them archived or deleted)"; with none hidden the
  // bracketed part is left out.
  const auto hidden = std::count_if(sessions.begin(), sessions.end(), [](const auto& session) {
    return session.archived || session.deleted;
  });
  const auto count = fmt::format("{}", sessions.size());
  const auto hiddenPart =
      hidden == 0 ? std::string() : fmt::format(" ({} of them archived or deleted)", hidden);
  return "This removes all " + count + " sessions in " + workspaceName + hiddenPart +
         " from Brivel. Files in the folder will not be deleted.";
}

std::string SidebarDialogTexts::deleteSessionMessage(const std::string& title) {
  return "\"" + title + "\" can't be recovered after delete.";
}

std::string SidebarDialogTexts::showMoreLabel(int count) {
  return fmt::format("Show {} more", count);
}

}  // namespace brivel::app
