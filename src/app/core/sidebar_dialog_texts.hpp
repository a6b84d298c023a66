#pragma once

#include <string>
#include <vector>

#include "app_runtime/sessions/session_info.hpp"

namespace brivel::app {

/// The texts of the sidebar's confirmations that depend on what they act on.
struct SidebarDialogTexts {
  /// The message of the remove-workspace confirmation. `sessions` are every stored session of
  /// the folder, the archived and deleted ones among them: the removal takes them all, so the
  /// count does too, and names the hidden ones apart when there are any.
  [[nodiscard]] static std::string removeWorkspaceMessage(
      const std::string& workspaceName, const std::vector<runtime::SessionInfo>& sessions);

  /// The message of the delete-session confirmation: the title in straight double quotes.
  [[nodiscard]] static std::string deleteSessionMessage(const std::string& title);

  /// The label of the control that reveals `count` more sessions.
  [[nodiscard]] static std::string showMoreLabel(int count);
};

}  // namespace brivel::app
