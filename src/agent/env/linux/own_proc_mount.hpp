#pragma once

// Shared by the sandbox launcher and the Landlock child, each for a command with a PID
// namespace of its own.
namespace brivel::agent {

/// In a mount namespace the calling process has just entered (with the capability to mount in
/// it), makes every mount private and puts a /proc of the caller's PID namespace over the one
/// it sees, so the command lists and reads only its own processes, with the parts of /proc
/// through which a process could change the kernel read-only. Mounts made here stay here.
/// Async-signal-safe; gives 0, or the errno of the call that failed.
[[nodiscard]] int mountOwnProc() noexcept;

}  // namespace brivel::agent
