#pragma once

#include <optional>
#include <string>

#include "agent/resources/skill.hpp"

namespace brivel::agent {

/// The prompt text of a skill command: the skill's body wrapped in a <skill> element that names
/// the skill and its file, so the model knows what its relative references are relative to,
/// then the user's additional instructions after an empty line when they hold more than blanks.
/// Values are inserted as they are, unescaped. Pure.
[[nodiscard]] std::string expandSkillCommand(
    const Skill& skill, const std::optional<std::string>& additionalInstructions = std::nullopt);

}  // namespace brivel::agent
