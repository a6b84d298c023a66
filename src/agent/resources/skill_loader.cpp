/*
 * Finds skill directories, parses their SKILL.md files and merges the results of several levels
 * into one skill per name. The combined loader climbs from the working directory towards the
 * repository top and reads two folders at each level through the single-directory loader, then the
 * global folder. One link scope is shared by these reads, with its anchor changed before each.
 * Problems do not stop a load: they are gathered as diagnostics next to the skills that could be
 * used.
 */
#include "agent/resources/skill_loader.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "agent/config/paths.hpp"
#include "agent/resources/git_root_lookup.hpp"
#include "agent/resources/parsed_frontmatter.hpp"
#include "agent/resources/resource_files.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

constexpr std::string_view kSkillsSource = "skills";

ResourceDiagnostic skillDiagnostic(ResourceDiagnosticSeverity severity, std::string path,
                                   std::string message) {
  return {severity, std::string(kSkillsSource), std::move(path), std::move(message)};
}

// Lowercase ASCII letters, digits and single inner hyphens: "pdf-2" passes, while "Pdf", "-pdf",
// "pdf-" and "pdf--2" fail. The length is counted in bytes, which equals characters for a name
// that passes.
bool isValidSkillName(std::string_view name) {
  if (name.empty() || name.size() > kMaxSkillNameLength) return false;
  const bool hasOnlyAllowed = std::all_of(name.begin(), name.end(), [](char character) {
    return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') ||
           character == '-';
  });
  return hasOnlyAllowed && name.front() != '-' && name.back() != '-' &&
         name.find("--") == std::string_view::npos;
}

// Gives a skill, or nothing and one warning. The description is tested before the name, so a file
// failing both tests is reported for its description alone.
std::optional<Skill> parseSkillFile(const std::string& text, const std::string& name,
                                    const std::string& filePath,
                                    std::vector<ResourceDiagnostic>& diagnostics) {
  auto parsed = parseFrontmatter(text);
  const auto& attributes = *parsed.attributes.getIf<JSONValue::Object>();
  const auto description = attributes.find("description");
  const auto* descriptionText =
      description == attributes.end() ? nullptr : description->second.getIf<std::string>();
  // An absent description, one that is not a string and a blank one are treated alike.
  if (descriptionText == nullptr || platform::trimHorizontalWhitespace(*descriptionText).empty()) {
    diagnostics.push_back(skillDiagnostic(ResourceDiagnosticSeverity::warning, filePath,
                                          "Skill is missing a description"));
    return std::nullopt;
  }
  if (!isValidSkillName(name)) {
    diagnostics.push_back(skillDiagnostic(ResourceDiagnosticSeverity::warning, filePath,
                                          "Skill name is invalid: " + name));
    return std::nullopt;
  }
  std::optional<bool> disableModelInvocation;
  const auto disable = attributes.find("disable-model-invocation");
  if (disable != attributes.end()) {
    // A value of another type, such as a string, leaves the flag absent instead of rejecting the
    // skill.
    if (const auto* flag = disable->second.getIf<bool>()) disableModelInvocation = *flag;
  }
  Skill skill;
  skill.name = name;
  skill.description = *descriptionText;
  skill.path = filePath;
  skill.body = std::move(parsed.body);
  // Moved only after the description was copied, because descriptionText points into these
  // attributes.
  skill.attributes = std::move(parsed.attributes);
  skill.disableModelInvocation = disableModelInvocation;
  return skill;
}

// Symbolic links and "." or ".." are resolved on both sides of the level test, so a working
// directory reached through a link still stops at its work tree's top.
std::filesystem::path canonicalSkillPath(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  // When links cannot be resolved, the path is made absolute and tidied by its text alone.
  if (error) return std::filesystem::absolute(path, error).lexically_normal();
  return canonical;
}

}  // namespace

std::string resolveGitRoot(const std::string& cwd) { return lookUpGitRoot(cwd).root; }

SkillLoadResult loadSkillsFromDirWithDiagnostics(const std::string& directory) {
  return loadSkillsFromDirWithDiagnostics(directory,
                                          workspaceLinkScope(directory, Paths::globalDir()));
}

SkillLoadResult loadSkillsFromDirWithDiagnostics(const std::string& directory,
                                                 const ResourceLinkScope& scope) {
  SkillLoadResult result;
  // A missing skills directory is normal and leaves no diagnostic; one that exists but cannot be
  // listed is an error.
  if (!resourcePathExists(directory)) return result;
  auto listing = listResourceDirectory(directory);
  if (!listing.value) {
    result.diagnostics.push_back(
        skillDiagnostic(ResourceDiagnosticSeverity::error, directory,
                        "Failed to list skill directory: " + listing.error));
    return result;
  }
  auto names = std::move(*listing.value);
  // Sorting makes the order of skills and diagnostics independent of the file system's listing
  // order.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name.front() == '.') continue;
    const std::string entryPath = directory + "/" + name;
    if (!isResourceDirectory(entryPath)) continue;
    const std::string filePath = entryPath + "/SKILL.md";
    // A folder without a SKILL.md is passed over silently, as it is not a skill.
    if (!resourcePathExists(filePath)) continue;
    const auto text = readResourceText(
        filePath, scope, kSkillsSource,
        "Failed to read skill file: ", "Skill file is not valid UTF-8", result.diagnostics);
    if (!text) continue;
    if (auto skill = parseSkillFile(*text, name, filePath, result.diagnostics)) {
      result.skills.push_back(std::move(*skill));
    }
  }
  return result;
}

std::vector<Skill> loadSkillsFromDir(const std::string& directory) {
  return loadSkillsFromDirWithDiagnostics(directory).skills;
}

SkillLoadResult loadSkillsWithDiagnostics(const std::string& cwd,
                                          const std::optional<std::filesystem::path>& agentDir) {
  return loadSkillsWithDiagnostics(cwd, agentDir, resolveGitRoot(cwd));
}

// Searches from the nearest level outwards. With cwd "/repo/app" and gitRoot "/repo", the levels
// are "/repo/app", then "/repo", then agentDir when given.
SkillLoadResult loadSkillsWithDiagnostics(const std::string& cwd,
                                          const std::optional<std::filesystem::path>& agentDir,
                                          const std::string& gitRoot) {
  const auto start = canonicalSkillPath(cwd);
  // A gitRoot equal to cwd means that cwd is the top or that no work tree was found; one level is
  // searched in both cases.
  const auto stop = canonicalSkillPath(gitRoot);
  // Outside a work tree (or one that does not hold the working directory) only the working
  // directory itself is searched: directories above it may belong to anyone.
  const bool walksUp = gitRoot != cwd && isWithinDirectory(start, stop);

  const auto globalDir = agentDir.value_or(Paths::globalDir());
  // The anchor starts empty because takeDirectory sets it before each read.
  ResourceLinkScope scope{{}, {gitRoot}, secretResourceLocations(globalDir), globalDir};
  if (agentDir) scope.roots.push_back(*agentDir);
  SkillLoadResult result;
  std::map<std::string, Skill> byName;
  // Reads one folder into the skills of its level. A later call for the same level replaces a
  // skill of the same name, so the order of calls decides the winner. Diagnostics are kept even
  // for skills that lose.
  const auto takeDirectory = [&result, &scope](const std::filesystem::path& anchor,
                                               const std::filesystem::path& directory,
                                               std::map<std::string, Skill>& levelSkills) {
    scope.anchor = anchor;
    auto loaded = loadSkillsFromDirWithDiagnostics(directory.string(), scope);
    for (auto& diagnostic : loaded.diagnostics) result.diagnostics.push_back(std::move(diagnostic));
    for (auto& skill : loaded.skills) levelSkills.insert_or_assign(skill.name, std::move(skill));
  };
  for (auto level = start;;) {
    std::map<std::string, Skill> levelSkills;
    takeDirectory(level, Paths::cwdAgentsSkillsDir(level), levelSkills);
    takeDirectory(level, Paths::cwdSkillsDir(level), levelSkills);
    // try_emplace keeps what is already there, so a "lint" from "/repo/app" is not replaced by one
    // from "/repo".
    for (auto& entry : levelSkills) byName.try_emplace(entry.first, std::move(entry.second));
    // The root test guarantees an end: the parent of the root is the root itself, so the climb
    // would otherwise never finish if it missed stop.
    if (!walksUp || level == stop || level == level.root_path()) break;
    level = level.parent_path();
  }
  // Read last, so a workspace skill wins over a global one of the same name. Without agentDir no
  // global skills are read, although the default global directory still shapes the scope.
  if (agentDir) {
    std::map<std::string, Skill> globalSkills;
    takeDirectory(*agentDir, Paths::skillsDir(*agentDir), globalSkills);
    for (auto& entry : globalSkills) byName.try_emplace(entry.first, std::move(entry.second));
  }
  for (auto& entry : byName) result.skills.push_back(std::move(entry.second));
  return result;
}

std::vector<Skill> loadSkills(const std::string& cwd,
                              const std::optional<std::filesystem::path>& agentDir) {
  return loadSkillsWithDiagnostics(cwd, agentDir).skills;
}

}  // namespace brivel::agent
