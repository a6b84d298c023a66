#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/resources/prompt_template_load_result.hpp"
#include "agent/resources/resource_files.hpp"

namespace brivel::agent {

// Prompt templates are the ".md" files (any letter case) directly in the project's
// ".brivel/prompts" and the global directory's "prompts". A project template shadows a global
// one of the same name. Nothing is cached; loaders never fail, every problem becomes a
// diagnostic with the source "promptTemplates". A symbolic link in the workspace is followed
// only where it leads inside the work tree or the global directory; one in the global directory
// wherever it leads but into a secret location. Synchronous.

/// Templates of the project directory and, with `agentDir`, the global one; one per name, in
/// name order; the project's diagnostics first. Runs git to find the work tree.
[[nodiscard]] PromptTemplateLoadResult loadPromptTemplatesWithDiagnostics(
    const std::string& cwd, const std::optional<std::filesystem::path>& agentDir);
/// The same with the top of the work tree already known (`cwd` itself outside one).
[[nodiscard]] PromptTemplateLoadResult loadPromptTemplatesWithDiagnostics(
    const std::string& cwd, const std::optional<std::filesystem::path>& agentDir,
    const std::string& gitRoot);
[[nodiscard]] std::vector<PromptTemplate> loadPromptTemplates(
    const std::string& cwd, const std::optional<std::filesystem::path>& agentDir);

/// Templates of one directory, in file-name order. Links are followed as the combined loader
/// follows them: inside the directory's work tree (runs git to find it) or the global
/// directory, and anywhere in the global directory. No file is read from a secret location
/// (see secretResourceLocations) but the global directory's own resources.
[[nodiscard]] PromptTemplateLoadResult loadTemplatesFromDirWithDiagnostics(
    const std::string& directory);
/// The same, with links followed as `scope` allows.
[[nodiscard]] PromptTemplateLoadResult loadTemplatesFromDirWithDiagnostics(
    const std::string& directory, const ResourceLinkScope& scope);
[[nodiscard]] std::vector<PromptTemplate> loadTemplatesFromDir(const std::string& directory);

}  // namespace brivel::agent
