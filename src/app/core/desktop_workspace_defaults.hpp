#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::app {

/// The one workspace that needs no choice: "brivel-workspace" in the user's home folder, and
/// which folder the welcome screen proposes. Stateless; every path is computed anew.
struct DesktopWorkspaceDefaults {
  static constexpr std::string_view folderName = "brivel-workspace";

  /// The current user's home folder: $HOME when it is an absolute path, else the password
  /// database's entry.
  [[nodiscard]] static std::filesystem::path currentHomeDirectory();

  /// `home` with the folder name appended, without a trailing separator.
  [[nodiscard]] static std::string defaultWorkspacePath(const std::filesystem::path& home);
  [[nodiscard]] static std::string defaultWorkspacePath() {
    return defaultWorkspacePath(currentHomeDirectory());
  }

  /// Creates the folder, with its parents, owner-only (0700) when this call creates it; an
  /// existing folder keeps its permissions. Returns its path. Throws
  /// std::filesystem::filesystem_error when it cannot be made (a file in the way, a home
  /// folder that cannot be written).
  static std::string ensureDefaultWorkspaceExists(const std::filesystem::path& home);

  /// Whether `path` names an existing folder; the empty text never does.
  [[nodiscard]] static bool isValidWorkspacePath(std::string_view path);

  /// The folder the welcome screen proposes: the window's own pick when not empty (unchecked),
  /// else the last active workspace when it is a folder, else the default.
  [[nodiscard]] static std::string resolvedWelcomeWorkspace(
      const std::optional<std::string>& selectedCwd, const std::string& lastActiveWorkspace,
      const std::string& defaultWorkspace);

  /// The folders every welcome screen lists even when they hold no session: the default, then
  /// the last active workspace when it is a folder and not the default.
  [[nodiscard]] static std::vector<std::string> welcomeWorkspaceSeeds(
      const std::string& lastActiveWorkspace, const std::string& defaultWorkspace);
  /// The seeds joined by "|", which changes exactly when the seeds do.
  [[nodiscard]] static std::string welcomeWorkspaceSeedKey(const std::vector<std::string>& seeds);
};

}  // namespace brivel::app
