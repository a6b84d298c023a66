#pragma once

namespace brivel::agent {

/// How a sub-agent's session starts: `fresh`, empty; `fork`, a copy of the parent's active
/// branch.
enum class SubHarnessContext { fresh, fork };

}  // namespace brivel::agent
