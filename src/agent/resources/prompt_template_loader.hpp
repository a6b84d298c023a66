#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/resources/prompt_template_load_result.hpp"

namespace brivel::agent {

// Prompt templates are the ".md" files (any letter case) directly in the project's
// ".brivel/prompts" and the global directory's "prompts". A project template shadows a global
// one of the same name. Nothing is cached; loaders never fail, every problem becomes a
// diagnostic with the source "promptTemplates". Synchronous.

/// Templates of the project directory and, with `agentDir`, the global one; one per name, in
/// name order; the project's diagnostics first.
[[nodiscard]] PromptTemplateLoadResult loadPromptTemplatesWithDiagnostics(
    const std::string& cwd, const std::optional<std::filesystem::path>& agentDir);
[[nodiscard]] std::vector<PromptTemplate> loadPromptTemplates(
    const std::string& cwd, const std::optional<std::filesystem::path>& agentDir);

/// Templates of one directory, in file-name order.
[[nodiscard]] PromptTemplateLoadResult loadTemplatesFromDirWithDiagnostics(
    const std::string& directory);
[[nodiscard]] std::vector<PromptTemplate> loadTemplatesFromDir(const std::string& directory);

}  // namespace brivel::agent
