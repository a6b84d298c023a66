/*
 * Works out a folder's shown name and, the other way round, what to keep when the user types one.
 * Both directions go through defaultName, so a name resolve would give anyway is not stored.
 */
#include "app/core/workspace_display_name.hpp"

#include "platform/unicode_text.hpp"

namespace brivel::app {

std::string WorkspaceDisplayName::preferenceKey(std::string_view cwd) {
  return "workspace." + std::string(cwd) + ".displayName";
}

std::string WorkspaceDisplayName::resolve(const std::string& cwd,
                                          const std::optional<std::string>& storedName,
                                          const std::string& defaultWorkspacePath) {
  if (storedName) {
    const auto trimmed = platform::trimWhitespace(*storedName);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return defaultName(cwd, defaultWorkspacePath);
}

std::string WorkspaceDisplayName::defaultName(const std::string& cwd,
                                              const std::string& defaultWorkspacePath) {
  if (cwd == defaultWorkspacePath) return "Home";
  const auto end = cwd.find_last_not_of('/');
  // No character but slashes, or none at all: "//" gives "/", and the empty path stays empty.
  if (end == std::string::npos) return cwd.empty() ? cwd : "/";
  const auto start = cwd.rfind('/', end);
  // For "/a/proj/", end is 6 and start is 2, so 4 characters from 3 give "proj".
  return cwd.substr(start == std::string::npos ? 0 : start + 1,
                    start == std::string::npos ? end + 1 : end - start);
}

std::string WorkspaceDisplayName::storedNameForRename(std::string_view typedName,
                                                      const std::string& cwd,
                                                      const std::string& defaultWorkspacePath) {
  const auto name = std::string(platform::trimWhitespace(typedName));
  // The empty text reads back as no name, since resolve skips a blank one.
  if (name.empty() || name == defaultName(cwd, defaultWorkspacePath)) return {};
  return name;
}

}  // namespace brivel::app
