#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/io/resource_diagnostic.hpp"

namespace brivel::agent {

struct ResourceLinkScope;

// The files that replace or extend the base system prompt: the system-prompt option (a file's
// path or the literal text) and "SYSTEM.md" or "APPEND_SYSTEM.md", looked up in the project's
// ".brivel" and then in the global directory. None fails: every problem becomes an error
// diagnostic. Links are followed as workspaceLinkScope allows; nothing is read from a secret
// location. Synchronous.

/// A text found, or none, and the problems met on the way. A plain value.
struct PromptFileLookup {
  std::optional<std::string> value;
  std::vector<ResourceDiagnostic> diagnostics;

  bool operator==(const PromptFileLookup&) const = default;
};

/// `text` itself when nothing is at that path (taken as written, relative to the process's
/// current directory), else the file's text; a file that cannot be read or is not UTF-8 gives
/// no value and one diagnostic of source "systemPrompt". The host chose the path: a link there
/// is followed wherever it leads but into a secret location of the user's global directory.
[[nodiscard]] PromptFileLookup resolveTextOrFileWithDiagnostics(const std::string& text);
/// The same with `globalDir` in place of the user's global directory.
[[nodiscard]] PromptFileLookup resolveTextOrFileWithDiagnostics(
    const std::string& text, const std::filesystem::path& globalDir);
[[nodiscard]] std::optional<std::string> resolveTextOrFile(const std::string& text);

/// The text of the first usable `filename` in `cwd`'s ".brivel", then in `globalDir`; each
/// candidate that exists but cannot be used adds a diagnostic whose source is `filename`.
[[nodiscard]] PromptFileLookup discoverFileWithDiagnostics(const std::filesystem::path& cwd,
                                                           const std::filesystem::path& globalDir,
                                                           std::string_view filename);
/// The same with `scope` as workspaceLinkScope gave it (its anchor is set per candidate).
[[nodiscard]] PromptFileLookup discoverFileWithDiagnostics(const std::filesystem::path& cwd,
                                                           const std::filesystem::path& globalDir,
                                                           std::string_view filename,
                                                           const ResourceLinkScope& scope);
[[nodiscard]] std::optional<std::string> discoverFile(const std::filesystem::path& cwd,
                                                      const std::filesystem::path& globalDir,
                                                      std::string_view filename);

}  // namespace brivel::agent
