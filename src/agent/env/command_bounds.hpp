#pragma once

#include <cstdint>

namespace brivel::agent {

/// What the process tree of one confined command may take at once, kept by the kernel: the
/// command runs in a user namespace of its own, where the process bound counts only its own
/// processes and threads (and those of any namespace it makes), and each of its processes may
/// map at most `memoryBytesPerProcess` of heap and private writable memory. A fork past the
/// bound fails; when the command then ends, its output says which bound it reached. Where the
/// session's bubblewrap sandbox runs in a cgroup of its own (see UserScopeSite), that cgroup
/// also holds the whole sandbox, all of its commands together, to `processes` and to
/// `sandboxMemoryBytes`, root's processes and shared memory included. A plain value.
struct CommandBounds {
  /// Far above what builds and test runs start, far below a desktop's own limit, so a fork
  /// bomb cannot starve the user's session.
  static constexpr std::uint64_t kDefaultProcesses = 2048;

  /// Processes and threads at once.
  std::uint64_t processes = kDefaultProcesses;
  /// Bytes of data each process may map.
  std::uint64_t memoryBytesPerProcess = 0;
  /// Bytes each of the folders a sandbox keeps in memory may hold (under bubblewrap its own
  /// /tmp, /var/tmp, /dev/shm and /run): what is written there takes the machine's memory. Zero: the
  /// kernel's default, half of the machine's memory each.
  std::uint64_t memoryFolderBytes = 0;
  /// Bytes of memory the whole sandbox may take where a cgroup bounds it (its memory folders
  /// and shared memory included; no swap), past which the kernel ends one of its processes.
  /// Zero: no such bound.
  std::uint64_t sandboxMemoryBytes = 0;

  /// A memory folder's bound where the machine has memory to spare.
  static constexpr std::uint64_t kMaxMemoryFolderBytes = 512ULL << 20;

  /// The default bounds: the process bound above, half of this machine's memory for each
  /// process and for the whole sandbox, and for each memory folder a sixteenth of it up to
  /// kMaxMemoryFolderBytes.
  [[nodiscard]] static CommandBounds forThisMachine();

  bool operator==(const CommandBounds&) const = default;
};

}  // namespace brivel::agent
