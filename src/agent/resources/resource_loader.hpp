#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/resources/resource_loader_options.hpp"
#include "agent/resources/resource_snapshot.hpp"

namespace brivel::agent {

/// Reads the files that shape the system prompt from outside: a replacement base prompt
/// ("SYSTEM.md" or the option), an addition ("APPEND_SYSTEM.md") and the project context files
/// ("BRIVEL.md" or "Agents.md", letter case ignored, at most one per directory). Reads once when
/// made and again on reload(); files of another user than the current one or root, files in a
/// secret location, and links in the workspace leading outside its repository and the global
/// directory are ignored with a diagnostic (links in the global directory lead anywhere else).
/// Never fails; each read runs git at most once to find the repository, and never while the
/// working directory names no folder. No lock: a loader that is no longer reloaded may be read
/// from any number of threads.
class ResourceLoader {
 public:
  explicit ResourceLoader(const ResourceLoaderOptions& options = {});

  /// Reads everything again and replaces the snapshot as a whole.
  void reload();

  [[nodiscard]] ResourceSnapshot current() const { return snapshot_; }
  [[nodiscard]] std::vector<ContextFile> contextFiles() const { return snapshot_.contextFiles; }
  [[nodiscard]] std::optional<std::string> systemPrompt() const { return snapshot_.systemPrompt; }
  [[nodiscard]] std::vector<std::string> appendSystemPrompt() const {
    return snapshot_.appendSystemPrompt;
  }
  /// The working directory made absolute, with "." and ".." resolved; as given (or "." when
  /// none was) while the process's current folder has been removed, as nothing can be resolved
  /// against it then.
  [[nodiscard]] const std::filesystem::path& cwd() const noexcept { return cwd_; }
  [[nodiscard]] const std::filesystem::path& globalDir() const noexcept { return globalDir_; }

 private:
  std::filesystem::path cwd_;
  std::filesystem::path globalDir_;
  std::optional<std::string> systemPromptSource_;
  ResourceSnapshot snapshot_;
};

/// The snapshot of a loader made with `options`.
[[nodiscard]] ResourceSnapshot loadResources(const ResourceLoaderOptions& options = {});

}  // namespace brivel::agent
