#pragma once

#include <vector>

#include "agent/io/resource_diagnostic.hpp"
#include "agent/resources/skill.hpp"

namespace brivel::agent {

/// The skills found by one load and the problems met on the way. A plain value.
struct SkillLoadResult {
  std::vector<Skill> skills{};
  std::vector<ResourceDiagnostic> diagnostics{};

  bool operator==(const SkillLoadResult&) const = default;
};

}  // namespace brivel::agent
