#pragma once

// Shared by the sandbox launcher and the Landlock child: the last step before a command's exec
// that a capability could still serve.
namespace brivel::agent {

/// Leaves the calling process no capability and no way back to one, whatever its uid: root's
/// exec gives none back and neither does a set-user-id program (that part only where the
/// process may still set secure bits, which an unprivileged one has no need of). Clears the
/// ambient set, drops the bounding set and empties the effective, permitted and inheritable
/// sets. Async-signal-safe; gives 0, or the errno of the call that failed.
[[nodiscard]] int dropEveryCapability() noexcept;

}  // namespace brivel::agent
