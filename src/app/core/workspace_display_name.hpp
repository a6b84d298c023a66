#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::app {

/// The name a workspace folder is shown with: the one the user gave it, else "Home" for the
/// default workspace, else the folder's last path component.
struct WorkspaceDisplayName {
  /// The preferences key of the user's name for `cwd`.
  [[nodiscard]] static std::string preferenceKey(std::string_view cwd);

  /// `storedName` trimmed when not empty; else "Home" when `cwd` equals `defaultWorkspacePath`
  /// exactly; else the last component of `cwd`.
  [[nodiscard]] static std::string resolve(const std::string& cwd,
                                           const std::optional<std::string>& storedName,
                                           const std::string& defaultWorkspacePath);
};

}  // namespace brivel::app
