#pragma once

#include <sys/types.h>

#include <cstdint>

// The steps that bound a confined command's tree before its exec, shared by the Landlock child
// and the sandbox launcher. Each is async-signal-safe (system calls only, no allocation) and
// gives 0, or the errno of the call that failed.
namespace brivel::agent {

/// In a user namespace the calling process has just entered (and holds every capability of),
/// maps `uid` and `gid`, the ids it had before, to themselves, so its files keep their owner
/// and nothing else is mapped. Supplementary groups can no longer be changed there.
[[nodiscard]] int mapIdsToThemselves(uid_t uid, gid_t gid) noexcept;

/// Lowers the calling process's limits, soft and hard, so no descendant can raise them: at most
/// `processes` processes and threads of its user (in a user namespace of its own: of that
/// namespace) and `memoryBytes` of data for each process. Zero leaves that limit as it is.
[[nodiscard]] int applyResourceBounds(std::uint64_t processes, std::uint64_t memoryBytes) noexcept;

}  // namespace brivel::agent
