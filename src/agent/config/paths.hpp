#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivel::agent {

/// Where the engine keeps its configuration and stored sessions: the global directory
/// `<home>/.brivel` and the per-project directory `<workspace>/.brivel`. Only names and pure
/// joins live here: nothing touches the file system except asking where the home directory is.
/// Stateless; callable from any thread.
///
/// Locations are plain paths without a trailing separator, so a directory compares equal to
/// the same directory built any other way.
class Paths final {
 public:
  Paths() = delete;

  static constexpr std::string_view brivelDir = ".brivel";
  static constexpr std::string_view settingsFilename = "settings.json";
  static constexpr std::string_view localSettingsFilename = "settings.local.json";
  /// Project context files, in the order the resource loader looks for them.
  static constexpr std::array<std::string_view, 2> contextFilenames = {"BRIVEL.md", "Agents.md"};
  static constexpr std::string_view systemPromptFilename = "SYSTEM.md";
  static constexpr std::string_view appendSystemPromptFilename = "APPEND_SYSTEM.md";

  /// The current user's home directory: $HOME when set and non-empty, else the password
  /// database's entry for the current user.
  [[nodiscard]] static std::filesystem::path homeDir();

  /// `<home>/.brivel` of the current user.
  [[nodiscard]] static std::filesystem::path globalDir();
  /// `<home>/.brivel` for a given home directory; lets callers and tests choose the root.
  [[nodiscard]] static std::filesystem::path globalDir(const std::filesystem::path& home);

  [[nodiscard]] static std::filesystem::path globalSettingsFile(const std::filesystem::path& dir);
  [[nodiscard]] static std::filesystem::path sessionsDir(const std::filesystem::path& dir);
  /// `<home>/.brivel/.sessions` of the current user: the session library's default root.
  [[nodiscard]] static std::filesystem::path sessionsRoot();
  /// `<root>/<encodeCwd(cwd)>`: the directory of one workspace's sessions.
  [[nodiscard]] static std::filesystem::path sessionDir(std::string_view cwd,
                                                        const std::filesystem::path& root);

  /// Turns a working-directory path into one directory name, injectively: distinct paths never
  /// share a directory. Every "/" becomes "__", as in the familiar /Users/user/proj ->
  /// __Users__user__proj; "_" becomes "_u", ":" becomes "_c", a leading "." becomes "_d" (so no
  /// name is ".", ".." or a hidden one such as ".trash"), and the empty path is "_e". The name
  /// holds no "/".
  [[nodiscard]] static std::string encodeCwd(std::string_view path);

  /// "yyyyMMdd_HHmmss_<uuid>.jsonl": the instant in UTC on the Gregorian calendar whatever
  /// the machine's time zone, locale or calendar, fractions of a second dropped, and the UUID
  /// text lower-cased.
  [[nodiscard]] static std::string sessionFileName(int64_t timestampMs, std::string_view uuid);

  [[nodiscard]] static std::filesystem::path skillsDir(const std::filesystem::path& dir);
  [[nodiscard]] static std::filesystem::path globalPromptsDir(const std::filesystem::path& dir);
  [[nodiscard]] static std::filesystem::path extensionsDir(const std::filesystem::path& dir);
  [[nodiscard]] static std::filesystem::path agentsDir(const std::filesystem::path& dir);
  [[nodiscard]] static std::filesystem::path agentFile(const std::filesystem::path& dir,
                                                       std::string_view name);
  [[nodiscard]] static std::filesystem::path modelsFile(const std::filesystem::path& dir);
  [[nodiscard]] static std::filesystem::path modelsCacheFile(const std::filesystem::path& dir);
  [[nodiscard]] static std::filesystem::path cacheDir(const std::filesystem::path& dir);
  [[nodiscard]] static std::filesystem::path logsDir(const std::filesystem::path& dir);
  [[nodiscard]] static std::filesystem::path authDir(const std::filesystem::path& dir);

  [[nodiscard]] static std::filesystem::path cwdConfigDir(const std::filesystem::path& cwd);
  [[nodiscard]] static std::filesystem::path cwdAgentsDir(const std::filesystem::path& cwd);
  [[nodiscard]] static std::filesystem::path cwdSettingsFile(const std::filesystem::path& cwd);
  [[nodiscard]] static std::filesystem::path cwdSkillsDir(const std::filesystem::path& cwd);
  /// `<cwd>/.agents/skills`: beside the workspace's `.brivel`, not inside it.
  [[nodiscard]] static std::filesystem::path cwdAgentsSkillsDir(const std::filesystem::path& cwd);
  [[nodiscard]] static std::filesystem::path cwdPromptsDir(const std::filesystem::path& cwd);
};

}  // namespace brivel::agent
