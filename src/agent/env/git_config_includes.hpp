#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::agent {

/// The files git reads as config because a config file includes them (`include.path`, and
/// `includeIf.<condition>.path` whatever the condition, as any condition may hold for some
/// later git command). Such a file obeys the same keys as the config that includes it
/// (core.fsmonitor, core.hooksPath, aliases), so one inside a workspace must stay out of a
/// confined command's reach just as `.git/config` does. Stateless; any thread.
class GitConfigIncludes final {
 public:
  GitConfigIncludes() = delete;

  /// Git gives up past this depth of includes; so do we.
  static constexpr int kMaxDepth = 10;
  /// A config file past this size is not read for includes (no config is that big).
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
  /// The most included files followed from all the configs together.
  static constexpr std::size_t kMaxFiles = 256;

  /// The files the configs git reads in `workspace` include, directly or through other
  /// included files: those of the user's global configs (found from `home`) and of the
  /// workspace's repository and the repositories inside it. Absolute and lexically normal,
  /// whether or not they exist (git skips a missing one, so a command could make it).
  [[nodiscard]] static std::vector<std::string> of(const std::string& workspace,
                                                   const std::filesystem::path& home);

  /// The files that `configs` include, followed as above.
  [[nodiscard]] static std::vector<std::string> includedBy(const std::vector<std::string>& configs,
                                                           const std::filesystem::path& home);

  /// The user's global config files as git looks for them: `$GIT_CONFIG_GLOBAL` when set,
  /// `~/.gitconfig`, and `git/config` in `$XDG_CONFIG_HOME` or else `~/.config`.
  [[nodiscard]] static std::vector<std::string> globalConfigs(const std::filesystem::path& home);

  /// The include paths one config file's `text` gives, as written (quotes and escapes undone,
  /// not yet resolved against any folder).
  [[nodiscard]] static std::vector<std::string> pathsIn(std::string_view text);
};

}  // namespace brivel::agent
