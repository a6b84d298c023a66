#include "app/core/workspace_display_name.hpp"

#include <filesystem>

namespace brivel::app {

std::string WorkspaceDisplayName::preferenceKey(std::string_view cwd) {
  return "workspace." + std::string(cwd) + ".displayName";
}

std::string WorkspaceDisplayName::resolve(const std::string& cwd,
                                          const std::optional<std::string>& storedName,
                                          const std::string& defaultWorkspacePath) {
  if (storedName) {
    const auto first = storedName->find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
      const auto last = storedName->find_last_not_of(" \t\r\n");
      return storedName->substr(first, last - first + 1);
    }
  }
  if (cwd == defaultWorkspacePath) return "Home";
  auto path = std::filesystem::path(cwd);
  if (!path.has_filename()) path = path.parent_path();
  return path.filename().string();
}

}  // namespace brivel::app
