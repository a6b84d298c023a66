#pragma once

namespace brivel::agent {

/// How urgently an input enters a harness: `immediate` interrupts the running turn, `next`
/// runs after it, `later` waits until the harness is otherwise idle. Ordered by urgency.
enum class InputPriority { immediate, next, later };

}  // namespace brivel::agent
