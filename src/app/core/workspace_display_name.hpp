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

  /// "Home" when `cwd` equals `defaultWorkspacePath` exactly; else the last component of `cwd`
  /// (trailing separators ignored, "/" stays "/").
  [[nodiscard]] static std::string defaultName(const std::string& cwd,
                                               const std::string& defaultWorkspacePath);

  /// What a rename stores for `typedName`: the trimmed name, or the empty text (no name of
  /// the user's) when it is blank or equals the folder's default name.
  [[nodiscard]] static std::string storedNameForRename(std::string_view typedName,
                                                       const std::string& cwd,
                                                       const std::string& defaultWorkspacePath);

  /// `storedName` trimmed when not empty; else "Home" when `cwd` equals `defaultWorkspacePath`
  /// exactly; else the last component of `cwd`.
  [[nodiscard]] static std::string resolve(const std::string& cwd,
                                           const std::optional<std::string>& storedName,
                                           const std::string& defaultWorkspacePath);
};

}  // namespace brivel::app
