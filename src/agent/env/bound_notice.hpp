#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/env/command_bounds.hpp"

namespace brivel::agent {

/// The line added to the output of a confined command that failed after the kernel refused it
/// a process, memory or room in a memory folder at its bounds (see CommandBounds), so that the
/// model and the user learn that the sandbox stopped it, not only "Resource temporarily
/// unavailable". The kernel keeps no record of a refusal, so it is read from the refusal's
/// usual wording in `output` (a full disk reads as a full memory folder, hence the notice's
/// "if"). Absent when the output shows none.
[[nodiscard]] std::optional<std::string> boundNotice(std::string_view output,
                                                     const CommandBounds& bounds);

}  // namespace brivel::agent
