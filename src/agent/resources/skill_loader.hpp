#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/resources/resource_files.hpp"
#include "agent/resources/skill_load_result.hpp"

namespace brivel::agent {

// Skills are directories holding a SKILL.md, found in ".agents/skills" and ".brivel/skills" of
// the working directory and of each ancestor up to the top of its git work tree (outside a work
// tree, the working directory alone), then in the global directory's "skills". The nearest
// level wins a name; within a level ".brivel/skills" wins over ".agents/skills". Nothing is
// cached; loaders never fail, every problem becomes a diagnostic with the source "skills".
// A symbolic link in the workspace is followed only where it leads inside the work tree or the
// global directory; one in the global directory wherever it leads but into a secret location.
// Synchronous; they block while reading and while git runs.

/// The longest skill name, in characters.
inline constexpr std::size_t kMaxSkillNameLength = 64;

/// The skills that count, one per name in name order, and every diagnostic in scan order.
[[nodiscard]] SkillLoadResult loadSkillsWithDiagnostics(
    const std::string& cwd, const std::optional<std::filesystem::path>& agentDir);
/// The same with the top of the work tree already known: `gitRoot` as resolveGitRoot gives it.
[[nodiscard]] SkillLoadResult loadSkillsWithDiagnostics(
    const std::string& cwd, const std::optional<std::filesystem::path>& agentDir,
    const std::string& gitRoot);
[[nodiscard]] std::vector<Skill> loadSkills(const std::string& cwd,
                                            const std::optional<std::filesystem::path>& agentDir);

/// The skills directly below one skills directory, in the sorted order of their directories.
/// Links are followed as the combined loader follows them: inside the directory's work tree
/// (runs git to find it) or the global directory, and anywhere in the global directory. No
/// file is read from a secret location (see secretResourceLocations) but the global
/// directory's own resources.
[[nodiscard]] SkillLoadResult loadSkillsFromDirWithDiagnostics(const std::string& directory);
/// The same, with links followed as `scope` allows.
[[nodiscard]] SkillLoadResult loadSkillsFromDirWithDiagnostics(const std::string& directory,
                                                               const ResourceLinkScope& scope);
[[nodiscard]] std::vector<Skill> loadSkillsFromDir(const std::string& directory);

/// The top level of the git work tree holding `cwd`, or `cwd` unchanged when there is none,
/// when git is missing or fails, or when it does not answer within a few seconds.
[[nodiscard]] std::string resolveGitRoot(const std::string& cwd);

}  // namespace brivel::agent
