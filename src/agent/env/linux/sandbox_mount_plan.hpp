#pragma once

#include <string>
#include <vector>

namespace brivel::agent {

/// The mounts that narrow a session's bubblewrap sandbox beyond its read-only view of the
/// system, as bubblewrap arguments. bubblewrap mounts in the order of its arguments, and a
/// mount covers whatever lies beneath its point, so the mounts go in order of their paths,
/// parents first: a mask inside the workspace lands on top of the workspace's bind (which
/// would otherwise cover it), and a writable folder inside a mask on top of the mask; a
/// view's entries land inside its tmpfs. Every path is absolute and exists, its folders' links
/// resolved (a view's own links are made anew where they were). A plain value; any thread.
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
  /// Covered by a tmpfs, read-only once the mounts inside it are made, that shows what they
  /// held when the sandbox started and nothing made there later (a folder where a location
  /// that must not be read or made is missing): their entries are bound over themselves
  /// (`writableEntries` in the workspace, `viewedEntries` elsewhere) and their links made
  /// anew (`links`).
  std::vector<std::string> viewFolders;
  /// Bound read-only over themselves, so that nothing can be made, removed or renamed in them:
  /// a folder of the workspace that needs a view but holds too many entries for one, which
  /// still shows a name made there by another program.
  std::vector<std::string> closedFolders;
  /// The entries of views in the workspace and of closed folders, bound writable over
  /// themselves; one gone by the time the sandbox starts is passed over.
  std::vector<std::string> writableEntries;
  /// The other entries of views, bound read-only over themselves (passed over when gone).
  std::vector<std::string> viewedEntries;
  /// The links of views, made anew inside them: their path and where they lead.
  struct Link {
    std::string path;
    std::string target;
    bool operator==(const Link&) const = default;
  };
  std::vector<Link> links;
  /// Not a mount: the hidden paths missing in a folder that no view shows as it stood (see
  /// FolderView::missingBeyondViews), which the launcher keeps each command from reading with
  /// a Landlock ruleset where the kernel has Landlock.
  std::vector<std::string> unreadableMissing;

  /// The arguments, ending with the read-only remounts of the masked folders and the views.
  [[nodiscard]] std::vector<std::string> arguments() const;

  bool operator==(const SandboxMountPlan&) const = default;
};

}  // namespace brivel::agent
