#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/io/resource_diagnostic.hpp"
#include "agent/resources/context_file.hpp"

namespace brivel::agent {

/// What one reload of a resource loader found. A plain value.
struct ResourceSnapshot {
  /// The global directory's first, then from the root down to the working directory.
  std::vector<ContextFile> contextFiles{};
  /// The replacement base prompt, when there is one.
  std::optional<std::string> systemPrompt{};
  /// The text of the first usable "APPEND_SYSTEM.md", or nothing.
  std::vector<std::string> appendSystemPrompt{};
  std::vector<ResourceDiagnostic> diagnostics{};

  bool operator==(const ResourceSnapshot&) const = default;
};

}  // namespace brivel::agent
