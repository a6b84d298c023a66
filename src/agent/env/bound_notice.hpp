#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/env/command_bounds.hpp"

namespace brivel::agent {

/// The line added to the output of a confined command that failed after the kernel refused it
/// a process or memory at its bounds (see CommandBounds), so that the model and the user learn
/// that the sandbox stopped it, not only "Resource temporarily unavailable". The kernel keeps
/// no record of a refusal, so it is read from the refusal's usual wording in `output`. Absent
/// when the output shows neither.
[[nodiscard]] std::optional<std::string> boundNotice(std::string_view output,
                                                     const CommandBounds& bounds);

}  // namespace brivel::agent
