#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app_runtime/sessions/session_info.hpp"

namespace brivel::app {

/// The archived sessions of one workspace folder, as the Sessions settings tab lists them.
struct WorkspaceArchiveGroup {
  /// Exactly the sessions' `cwd`; letter case counts.
  std::string cwd;
  std::string displayName;
  /// Archived when known, newest first; then the ones without, by id.
  std::vector<runtime::SessionInfo> sessions;
};

/// The rows that are neither archived nor deleted, of every workspace.
[[nodiscard]] int64_t activeSessionCount(const std::vector<runtime::SessionInfo>& rows);
/// The rows that are archived and not deleted, in the store's order.
[[nodiscard]] std::vector<runtime::SessionInfo> archivedSessions(
    const std::vector<runtime::SessionInfo>& rows);
/// `archived` grouped by folder, named by `displayName` and ordered by `isNameBefore` (the
/// view's locale-aware comparison that ignores case).
[[nodiscard]] std::vector<WorkspaceArchiveGroup> groupByWorkspace(
    const std::vector<runtime::SessionInfo>& archived,
    const std::function<std::string(const std::string& cwd)>& displayName,
    const std::function<bool(const std::string& first, const std::string& second)>& isNameBefore);
/// "Archived 3d ago · 1 message": each part only when known (the archive's time, the message
/// count then), so a session archived before either was kept shows no invented facts; the
/// empty text when neither is known.
[[nodiscard]] std::string archivedMetadataLine(const runtime::SessionInfo& session, int64_t nowMs);

}  // namespace brivel::app
