/*
 * Finds the user's home, creates the default workspace folder in it and chooses which workspaces
 * to offer. Only ensureDefaultWorkspaceExists() writes to disk; the others compute paths or look
 * at what exists at that moment.
 */
#include "app/core/desktop_workspace_defaults.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <system_error>

namespace brivel::app {

std::filesystem::path DesktopWorkspaceDefaults::currentHomeDirectory() {
  // A relative or empty HOME is passed over, as it would tie the workspace to the current
  // directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

// Trailing slashes are trimmed because welcomeWorkspaceSeeds() compares paths as text; a lone "/"
// is kept.
std::string DesktopWorkspaceDefaults::defaultWorkspacePath(const std::filesystem::path& home) {
  auto path = (home / folderName).string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string DesktopWorkspaceDefaults::ensureDefaultWorkspaceExists(
    const std::filesystem::path& home) {
  const auto path = defaultWorkspacePath(home);
  std::filesystem::create_directories(home);
  // mkdir with the mode itself, so the folder is never visible with wider permissions; an
  // existing folder is accepted as it is, anything else in the way is an error.
  if (mkdir(path.c_str(), S_IRWXU) != 0) {
    // errno is saved first, since the directory test may overwrite it.
    const int error = errno;
    if (error != EEXIST || !std::filesystem::is_directory(path)) {
      // A plain file in the way fails with EEXIST, which is reported as ENOTDIR to name the real
      // obstacle.
      throw std::filesystem::filesystem_error(
          "cannot create the default workspace", path,
          std::error_code(error == EEXIST ? ENOTDIR : error, std::generic_category()));
    }
  }
  return path;
}

bool DesktopWorkspaceDefaults::isValidWorkspacePath(std::string_view path) {
  if (path.empty()) return false;
  std::error_code error;
  // The overload with an error code returns false on a failed lookup instead of throwing.
  return std::filesystem::is_directory(std::filesystem::path(path), error);
}

std::string DesktopWorkspaceDefaults::resolvedWelcomeWorkspace(
    const std::optional<std::string>& selectedCwd, const std::string& lastActiveWorkspace,
    const std::string& defaultWorkspace) {
  // An explicit selection is returned without a check on disk, unlike the last active workspace.
  if (selectedCwd && !selectedCwd->empty()) return *selectedCwd;
  if (isValidWorkspacePath(lastActiveWorkspace)) return lastActiveWorkspace;
  return defaultWorkspace;
}

std::vector<std::string> DesktopWorkspaceDefaults::welcomeWorkspaceSeeds(
    const std::string& lastActiveWorkspace, const std::string& defaultWorkspace) {
  std::vector<std::string> seeds{defaultWorkspace};
  if (lastActiveWorkspace != defaultWorkspace && isValidWorkspacePath(lastActiveWorkspace)) {
    seeds.push_back(lastActiveWorkspace);
  }
  return seeds;
}

std::string DesktopWorkspaceDefaults::welcomeWorkspaceSeedKey(
    const std::vector<std::string>& seeds) {
  // The order counts: "/h/a" and "/h/b" give "/h/a|/h/b", and swapping them gives another key.
  std::string key;
  for (std::size_t index = 0; index < seeds.size(); ++index) {
    if (index > 0) key += '|';
    key += seeds[index];
  }
  return key;
}

}  // namespace brivel::app
