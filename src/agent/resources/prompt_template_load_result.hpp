#pragma once

#include <vector>

#include "agent/io/resource_diagnostic.hpp"
#include "agent/resources/prompt_template.hpp"

namespace brivel::agent {

/// The prompt templates found by one load and the problems met on the way. A plain value.
struct PromptTemplateLoadResult {
  std::vector<PromptTemplate> promptTemplates{};
  std::vector<ResourceDiagnostic> diagnostics{};

  bool operator==(const PromptTemplateLoadResult&) const = default;
};

}  // namespace brivel::agent
