#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/env/cgroup_bound_events.hpp"
#include "agent/env/command_bounds.hpp"

namespace brivel::agent {

/// The line added to the output of a confined command that failed after the kernel refused it
/// a process, memory or room in a memory folder at its bounds (see CommandBounds), so that the
/// model and the user learn that the sandbox stopped it, not only "Resource temporarily
/// unavailable". The kernel keeps no record of a refusal, so it is read from the refusal's
/// usual wording in `output` (a full disk reads as a full memory folder, hence the notice's
/// "if"). Where the command's sandbox runs in a cgroup of its own, `sandboxEvents` (what its
/// counters rose by while the command ran) says so without doubt, for every command of the
/// sandbox together; a bound seen both ways gets one line. Absent when neither shows any.
[[nodiscard]] std::optional<std::string> boundNotice(std::string_view output,
                                                     const CommandBounds& bounds,
                                                     const CgroupBoundEvents& sandboxEvents);

}  // namespace brivel::agent
