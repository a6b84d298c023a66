#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/resources/prompt_template.hpp"

namespace brivel::agent {

/// The template's body with its argument placeholders replaced from `args`. Pure.
[[nodiscard]] std::string expandPromptTemplate(const PromptTemplate& promptTemplate,
                                               const std::vector<std::string>& args);

/// Replaces, in four passes each over the output of the one before: slices "${@:start}" and
/// "${@:start:length}" (start counted from 1, 0 taken as 1), positions "$N" (from 1), then
/// "$ARGUMENTS" and "$@" (all arguments joined with one blank). A placeholder naming a missing
/// argument, or a number that is not ASCII digits fitting 64 bits, gives the empty text; as a
/// slice's length such a number counts as no length. Pure.
[[nodiscard]] std::string substituteArgs(std::string_view text,
                                         const std::vector<std::string>& args);

}  // namespace brivel::agent
