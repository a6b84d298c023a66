#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/io/resource_diagnostic.hpp"
#include "agent/resources/context_file.hpp"

namespace brivel::agent {

struct ResourceLinkScope;

// Project context files: "BRIVEL.md" or "Agents.md" (letter case ignored), at most one per
// directory, from the global directory and from every directory between the root and the
// working directory. None fails: every problem becomes an error diagnostic of source
// "context". Links are followed as workspaceLinkScope allows, and anywhere in the folders above
// the workspace's repository; nothing is read from a secret location. Synchronous.

/// One directory's context file, if any, and the problems met. A plain value.
struct ContextFileLookup {
  std::optional<ContextFile> file;
  std::vector<ResourceDiagnostic> diagnostics;

  bool operator==(const ContextFileLookup&) const = default;
};

/// The context files in prompt order and the problems in visiting order. A plain value.
struct ContextFilesLookup {
  std::vector<ContextFile> files;
  std::vector<ResourceDiagnostic> diagnostics;

  bool operator==(const ContextFilesLookup&) const = default;
};

/// The first entry of `directory`'s listing (unsorted) named like a context file, read; nothing
/// when the directory is missing or no entry matches. A chosen entry that cannot be used gives
/// a diagnostic, and no other entry is tried. Links are judged from `directory`, bounded by
/// its repository (runs git at most once).
[[nodiscard]] ContextFileLookup findContextFileWithDiagnostics(
    const std::filesystem::path& directory);
/// The same with links followed as `scope` allows (its anchor is set to `directory`).
[[nodiscard]] ContextFileLookup findContextFileWithDiagnostics(
    const std::filesystem::path& directory, const ResourceLinkScope& scope);
[[nodiscard]] std::optional<ContextFile> findContextFile(const std::filesystem::path& directory);

/// The global directory's file first, then those from the root down to `cwd` (made absolute,
/// "." and ".." resolved), each path once; diagnostics from the global directory, then from
/// `cwd` upwards.
[[nodiscard]] ContextFilesLookup loadContextFilesWithDiagnostics(
    const std::filesystem::path& cwd, const std::filesystem::path& globalDir);
/// The same with `scope` as workspaceLinkScope gave it.
[[nodiscard]] ContextFilesLookup loadContextFilesWithDiagnostics(
    const std::filesystem::path& cwd, const std::filesystem::path& globalDir,
    const ResourceLinkScope& scope);
[[nodiscard]] std::vector<ContextFile> loadContextFiles(const std::filesystem::path& cwd,
                                                        const std::filesystem::path& globalDir);

}  // namespace brivel::agent
