#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brivel::agent {

/// What a resource loader reads. Every field may be absent. A plain value.
struct ResourceLoaderOptions {
  /// Absent: the process's current directory.
  std::optional<std::filesystem::path> cwd{};
  /// Absent: the current user's global directory.
  std::optional<std::filesystem::path> globalDir{};
  /// A file path, or the literal system prompt when nothing is at that path. Absent:
  /// "SYSTEM.md" is looked up instead.
  std::optional<std::string> systemPrompt{};

  bool operator==(const ResourceLoaderOptions&) const = default;
};

}  // namespace brivel::agent
