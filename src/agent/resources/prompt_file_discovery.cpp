/*
 * Turns a prompt setting or a prompt file's name into text. One pair of overloads takes a string
 * that may be a path or the prompt itself; the other looks for a file name in the project's config
 * directory and then the global one. Both hand the reading to readResourceText, which judges
 * links, owners and encoding and appends to the lookup's diagnostics. The plain variants return
 * the value alone and drop those diagnostics.
 */
#include "agent/resources/prompt_file_discovery.hpp"

#include <filesystem>
#include <utility>

#include "agent/config/paths.hpp"
#include "agent/resources/resource_files.hpp"

namespace brivel::agent {

namespace {

// `scope` searched from `anchor`.
ResourceLinkScope anchoredAt(ResourceLinkScope scope, std::filesystem::path anchor) {
  // `scope` is a copy, so the caller's scope keeps its own anchor.
  scope.anchor = std::move(anchor);
  return scope;
}

}  // namespace

PromptFileLookup resolveTextOrFileWithDiagnostics(const std::string& text) {
  return resolveTextOrFileWithDiagnostics(text, Paths::globalDir());
}

PromptFileLookup resolveTextOrFileWithDiagnostics(const std::string& text,
                                                  const std::filesystem::path& globalDir) {
  // The text comes back as the value. A long prompt ends up here too, since ENAMETOOLONG counts as
  // naming nothing.
  if (!resourceTextMayNameEntry(text)) return {text, {}};
  // The host names the file itself, so a link there leads wherever the host put it; only the
  // secret locations stay closed, as they are to a file named directly.
  const ResourceLinkScope scope{
      text, {}, secretResourceLocations(globalDir), globalDir, ResourceLinkReach::anywhere};
  PromptFileLookup lookup;
  lookup.value =
      readResourceText(text, scope, "systemPrompt", "Failed to read system prompt file: ",
                       "System prompt file is not valid UTF-8", lookup.diagnostics);
  return lookup;
}

std::optional<std::string> resolveTextOrFile(const std::string& text) {
  return resolveTextOrFileWithDiagnostics(text).value;
}

PromptFileLookup discoverFileWithDiagnostics(const std::filesystem::path& cwd,
                                             const std::filesystem::path& globalDir,
                                             std::string_view filename) {
  return discoverFileWithDiagnostics(cwd, globalDir, filename, workspaceLinkScope(cwd, globalDir));
}

PromptFileLookup discoverFileWithDiagnostics(const std::filesystem::path& cwd,
                                             const std::filesystem::path& globalDir,
                                             std::string_view filename,
                                             const ResourceLinkScope& scope) {
  PromptFileLookup lookup;
  // The project's anchor is `cwd`, one level above the config directory, so a link at the config
  // directory itself is judged too.
  for (const auto& [anchor, directory] :
       {std::pair{cwd, Paths::cwdConfigDir(cwd)}, std::pair{globalDir, globalDir}}) {
    const auto candidate = (directory / filename).string();
    // A dangling link counts as an entry, so the read below reports it.
    if (!resourceEntryExists(candidate)) continue;
    lookup.value = readResourceText(
        candidate, anchoredAt(scope, anchor), filename,
        "Failed to read resource file: ", "Resource file is not valid UTF-8", lookup.diagnostics);
    // A failed project file lets the search go on, so a global value can come with the project's
    // diagnostic.
    if (lookup.value) break;
  }
  return lookup;
}

std::optional<std::string> discoverFile(const std::filesystem::path& cwd,
                                        const std::filesystem::path& globalDir,
                                        std::string_view filename) {
  return discoverFileWithDiagnostics(cwd, globalDir, filename).value;
}

}  // namespace brivel::agent
