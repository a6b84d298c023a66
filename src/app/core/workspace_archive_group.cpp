/*
 * Picks session rows out of the store's list, groups the archived ones by folder and writes the
 * line of facts under each. The functions share no state and work on copies, so the caller's rows
 * stay as they are. groupByWorkspace takes its rows as given without looking at their flags, so
 * archivedSessions has to filter them first.
 */
#include "app/core/workspace_archive_group.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "app/core/relative_time.hpp"

namespace brivel::app {
namespace {

bool isArchivedBefore(const runtime::SessionInfo& first, const runtime::SessionInfo& second) {
  if (first.archivedAt && second.archivedAt) return *first.archivedAt > *second.archivedAt;
  // Just one of the two has a time here, so asking whether it is the first settles both
  // directions.
  if (first.archivedAt || second.archivedAt) return first.archivedAt.has_value();
  return first.sessionId < second.sessionId;
}

}  // namespace

int64_t activeSessionCount(const std::vector<runtime::SessionInfo>& rows) {
  return std::count_if(rows.begin(), rows.end(),
                       [](const auto& row) { return !row.archived && !row.deleted; });
}

std::vector<runtime::SessionInfo> archivedSessions(const std::vector<runtime::SessionInfo>& rows) {
  std::vector<runtime::SessionInfo> archived;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(archived),
               [](const auto& row) { return row.archived && !row.deleted; });
  return archived;
}

std::vector<WorkspaceArchiveGroup> groupByWorkspace(
    const std::vector<runtime::SessionInfo>& archived,
    const std::function<std::string(const std::string& cwd)>& displayName,
    const std::function<bool(const std::string& first, const std::string& second)>& isNameBefore) {
  // Keyed by the exact text, so "/a" and "/a/" make two groups.
  std::map<std::string, std::vector<runtime::SessionInfo>> byFolder;
  for (const auto& session : archived) byFolder[session.cwd].push_back(session);
  std::vector<WorkspaceArchiveGroup> groups;
  for (auto& [cwd, sessions] : byFolder) {
    std::sort(sessions.begin(), sessions.end(), isArchivedBefore);
    groups.push_back({cwd, displayName(cwd), std::move(sessions)});
  }
  // Stable, so folders of equal name, such as /x/app and /y/app, keep the map's path order.
  std::stable_sort(groups.begin(), groups.end(), [&](const auto& first, const auto& second) {
    return isNameBefore(first.displayName, second.displayName);
  });
  return groups;
}

std::string archivedMetadataLine(const runtime::SessionInfo& session, int64_t nowMs) {
  std::string line;
  if (session.archivedAt) line = "Archived " + formatRelativeTime(*session.archivedAt, nowMs);
  if (session.messageCount) {
    // The dot goes in only when an archive time stands before the count.
    if (!line.empty()) line += " \u00b7 ";
    line +=
        fmt::format("{} message{}", *session.messageCount, *session.messageCount == 1 ? "" : "s");
  }
  return line;
}

}  // namespace brivel::app
