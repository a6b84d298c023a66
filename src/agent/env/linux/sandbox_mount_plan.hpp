#pragma once

#include <string>
#include <vector>

namespace brivel::agent {

/// The mounts that narrow a session's bubblewrap sandbox beyond its read-only view of the
/// system, as bubblewrap arguments. bubblewrap mounts in the order of its arguments, and a
/// mount covers whatever lies beneath its point, so the mounts go in order of their paths,
/// parents first: a mask inside the workspace lands on top of the workspace's bind (which
/// would otherwise cover it), and a writable folder inside a mask on top of the mask. Every
/// path is absolute, links resolved, and exists. A plain value; any thread.
struct SandboxMountPlan {
  /// Bound writable (the workspace and the scratch folder).
  std::vector<std::string> writableFolders;
  /// Covered by an empty tmpfs, read-only once the mounts inside it are made.
  std::vector<std::string> maskedFolders;
  /// Covered by /dev/null.
  std::vector<std::string> maskedFiles;
  /// Bound read-only over themselves: what a command may read but not change. Being mount
  /// points, they can be neither removed nor renamed away.
  std::vector<std::string> readOnlyEntries;
  /// Bound writable over themselves, so that they too can be neither removed nor renamed
  /// (the git folders, which a command could otherwise move aside and replace, and every
  /// folder of the workspace on the way to another mount, which would move with it).
  std::vector<std::string> pinnedFolders;
  /// Bound read-only over themselves, so that nothing can be made, removed or renamed in them
  /// (a folder where a location that must not be made is missing); what they held when the
  /// sandbox started is bound writable over itself (`writableEntries`).
  std::vector<std::string> closedFolders;
  std::vector<std::string> writableEntries;

  /// The arguments, ending with the read-only remounts of the masked folders.
  [[nodiscard]] std::vector<std::string> arguments() const;

  bool operator==(const SandboxMountPlan&) const = default;
};

}  // namespace brivel::agent
