/*
 * Loads markdown prompt templates from a project's prompts directory and, when asked, from the
 * global one. The single-directory loader lists, sorts and filters the names, reads each file
 * through the link scope, and splits front matter from body. The combined loader calls it once per
 * directory with a shared scope, re-anchored each time, and merges the results by name. Because
 * the first template of a name wins, the project directory must be taken first.
 */
#include "agent/resources/prompt_template_loader.hpp"

#include <algorithm>
#include <map>

#include "agent/config/paths.hpp"
#include "agent/resources/git_root_lookup.hpp"
#include "agent/resources/parsed_frontmatter.hpp"
#include "agent/resources/resource_files.hpp"
#include "platform/unicode_case.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

constexpr std::string_view kTemplatesSource = "promptTemplates";
// Counted in graphemes, not bytes; the "..." of a cut description comes on top.
constexpr std::size_t kDescriptionMaxCharacters = 60;

ResourceDiagnostic templateDiagnostic(ResourceDiagnosticSeverity severity, std::string path,
                                      std::string message) {
  return {severity, std::string(kTemplatesSource), std::move(path), std::move(message)};
}

bool hasMarkdownExtension(std::string_view name) {
  // The size check keeps the subtraction from wrapping around on names shorter than three bytes.
  return name.size() >= 3 && platform::equalsIgnoringAsciiCase(name.substr(name.size() - 3), ".md");
}

// The last extension goes; a dot that begins the name starts none.
std::string withoutExtension(const std::string& name) {
  // Only the last dot counts: "a.b.md" becomes "a.b".
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string> templateDescription(const ParsedFrontmatter& parsed) {
  // The pointer is not tested, so `attributes` must hold an object here.
  const auto& attributes = *parsed.attributes.getIf<JSONValue::Object>();
  const auto member = attributes.find("description");
  if (member != attributes.end()) {
    if (const auto* text = member->second.getIf<std::string>()) {
      // A blank description means no description and stops the fallback to the body; one that
      // isn't a string falls through to it.
      if (platform::trimHorizontalWhitespace(*text).empty()) return std::nullopt;
      return *text;
    }
  }
  // Skips empty lines only. If the first line left holds just spaces, there is no description,
  // even when text follows.
  const auto firstLineStart = parsed.body.find_first_not_of('\n');
  if (firstLineStart == std::string::npos) return std::nullopt;
  // In a body of one line this is npos; the length computed from it is still huge, and substr
  // clamps it to the end.
  const auto firstLineEnd = parsed.body.find('\n', firstLineStart);
  const auto line = platform::trimHorizontalWhitespace(
      std::string_view(parsed.body).substr(firstLineStart, firstLineEnd - firstLineStart));
  if (line.empty()) return std::nullopt;
  // A line of 60 graphemes is kept whole; one of 61 becomes its first 60 plus "...". Cutting by
  // graphemes never splits a multi-byte character.
  if (platform::countGraphemes(line) <= kDescriptionMaxCharacters) return std::string(line);
  return std::string(
             line.substr(0, platform::graphemePrefixLength(line, kDescriptionMaxCharacters))) +
         "...";
}

}  // namespace

PromptTemplateLoadResult loadTemplatesFromDirWithDiagnostics(const std::string& directory) {
  return loadTemplatesFromDirWithDiagnostics(directory,
                                             workspaceLinkScope(directory, Paths::globalDir()));
}

PromptTemplateLoadResult loadTemplatesFromDirWithDiagnostics(const std::string& directory,
                                                             const ResourceLinkScope& scope) {
  PromptTemplateLoadResult result;
  // Having no prompts directory is normal, so it gives an empty result without a diagnostic.
  if (!resourcePathExists(directory)) return result;
  auto listing = listResourceDirectory(directory);
  if (!listing.value) {
    result.diagnostics.push_back(
        templateDiagnostic(ResourceDiagnosticSeverity::error, directory,
                           "Failed to list prompt template directory: " + listing.error));
    return result;
  }
  auto names = std::move(*listing.value);
  // The system lists entries in no fixed order. Sorting makes results repeatable and settles
  // clashes in the combined loader: "a.MD" sorts before "a.md", and both give the name "a".
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (!hasMarkdownExtension(name)) continue;
    const std::string path = directory + "/" + name;
    // Dangling links and directories named like templates are passed over without a diagnostic.
    if (!resourcePathExists(path) || isResourceDirectory(path)) continue;
    const auto text =
        readResourceText(path, scope, kTemplatesSource,
                         "Failed to read prompt template: ", "Prompt template is not valid UTF-8",
                         result.diagnostics);
    // readResourceText has already added the diagnostic; the remaining files still load.
    if (!text) continue;
    auto templateName = withoutExtension(name);
    if (templateName.empty()) {
      result.diagnostics.push_back(templateDiagnostic(ResourceDiagnosticSeverity::warning, path,
                                                      "Prompt template name is empty"));
      continue;
    }
    auto parsed = parseFrontmatter(*text);
    PromptTemplate promptTemplate;
    promptTemplate.name = std::move(templateName);
    // Must run before the two moves below, which empty the `parsed` fields it reads.
    promptTemplate.description = templateDescription(parsed);
    promptTemplate.path = path;
    promptTemplate.body = std::move(parsed.body);
    promptTemplate.attributes = std::move(parsed.attributes);
    result.promptTemplates.push_back(std::move(promptTemplate));
  }
  return result;
}

std::vector<PromptTemplate> loadTemplatesFromDir(const std::string& directory) {
  return loadTemplatesFromDirWithDiagnostics(directory).promptTemplates;
}

PromptTemplateLoadResult loadPromptTemplatesWithDiagnostics(
    const std::string& cwd, const std::optional<std::filesystem::path>& agentDir) {
  return loadPromptTemplatesWithDiagnostics(cwd, agentDir, lookUpGitRoot(cwd).root);
}

PromptTemplateLoadResult loadPromptTemplatesWithDiagnostics(
    const std::string& cwd, const std::optional<std::filesystem::path>& agentDir,
    const std::string& gitRoot) {
  // Even without `agentDir` the default global directory is needed, for the secret locations; it
  // is then neither a link root nor searched.
  const auto globalDir = agentDir.value_or(Paths::globalDir());
  ResourceLinkScope scope{{}, {gitRoot}, secretResourceLocations(globalDir), globalDir};
  if (agentDir) scope.roots.push_back(*agentDir);
  PromptTemplateLoadResult result;
  std::map<std::string, PromptTemplate> byName;
  const auto takeDirectory = [&](const std::filesystem::path& anchor,
                                 const std::filesystem::path& directory) {
    // The lambda changes the shared scope, so each directory's links are judged from its own
    // anchor.
    scope.anchor = anchor;
    auto loaded = loadTemplatesFromDirWithDiagnostics(directory.string(), scope);
    for (auto& diagnostic : loaded.diagnostics) result.diagnostics.push_back(std::move(diagnostic));
    for (auto& promptTemplate : loaded.promptTemplates) {
      // try_emplace leaves an existing entry alone, so a later template of the same name is
      // dropped silently.
      byName.try_emplace(promptTemplate.name, std::move(promptTemplate));
    }
  };
  takeDirectory(cwd, Paths::cwdPromptsDir(cwd));
  if (agentDir) takeDirectory(*agentDir, Paths::globalPromptsDir(*agentDir));
  // The map iterates by key, which gives the name order.
  for (auto& entry : byName) result.promptTemplates.push_back(std::move(entry.second));
  return result;
}

std::vector<PromptTemplate> loadPromptTemplates(
    const std::string& cwd, const std::optional<std::filesystem::path>& agentDir) {
  return loadPromptTemplatesWithDiagnostics(cwd, agentDir).promptTemplates;
}

}  // namespace brivel::agent
