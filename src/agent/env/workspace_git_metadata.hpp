#pragma once

#include <string>
#include <vector>

namespace brivel::agent {

/// The parts of a workspace's git repositories through which a confined command could run
/// code later, in the user's unconfined git commands: each git folder's hooks folder and
/// config (which names programs, core.fsmonitor and core.hooksPath among them), a
/// `commondir` (which sends git to another folder's hooks and config), a linked worktree's
/// `config.worktree`, and every `.git` file that says where a repository is. That covers the
/// workspace's own git folder, the repositories further down (a `.git` folder or file up to
/// four levels beneath the top, in the first 500 folders looked at, shallowest first, none in a
/// `node_modules`), and the git folders inside each: its submodules' (under `modules`, their
/// working trees' `.git` files too) and its linked worktrees' (under `worktrees`, and the
/// linked worktrees' own `.git` files their `gitdir` names). The sandbox keeps them read-only, so commits and the
/// other writes of git still work. A `commondir` and a `config.worktree` are listed where
/// missing too: the file tools never make one; a mount covers only a name that exists, so the
/// sandbox removes one that a command makes (see redirectingFiles). What a command makes later
/// under another new name (a repository of its own) is not among them; where the workspace
/// has no `.git` at all, the sandbox puts an empty one there (placeholderFolder), kept
/// read-only whole, so that no command can make a repository at the workspace's top. A plain
/// value, found afresh each time (a few stats and directory reads, up to the bound above); any
/// thread.
struct WorkspaceGitMetadata {
  /// The git folders, and every folder on the way from the workspace's git folder down to one
  /// inside it: bound over themselves, so that none can be moved aside and replaced. Parents
  /// come before what they hold.
  std::vector<std::string> pinnedFolders;
  /// The hooks folders of the git folders that have their own (a linked worktree's are its
  /// repository's), made where missing as git makes them, so that none can be planted.
  std::vector<std::string> hooksFolders;
  /// What stays read-only (the hooks folders, configs, `commondir` and `config.worktree`
  /// files whether or not they exist yet; the rest where they exist). Empty without a
  /// repository of the workspace's own or further down.
  std::vector<std::string> readOnlyPaths;
  /// The `commondir` and `config.worktree` files of the git folders (also in readOnlyPaths),
  /// whether or not they exist yet: through one git takes hooks and config from elsewhere.
  std::vector<std::string> redirectingFiles;
  /// Whether the workspace's `.git` is an empty folder: no repository, only the sandbox's
  /// stand-in for one (see placeholderFolder).
  bool isPlaceholder = false;
  /// Whether the workspace's `.git` is a repository's git folder or a `.git` file.
  bool isOwnRepository = false;
  /// The `.git` folders and files found beneath the top (links too), shallowest first.
  std::vector<std::string> repositoriesFurtherDown;
  /// The folders between the top and a repository further down that hold no repository of
  /// their own: a repository a command made in one would be the one the user's git takes in
  /// the repository below once its HEAD is gone. The sandbox puts an empty `.git` in each (see
  /// placeholderFolder), which readOnlyPaths lists.
  std::vector<std::string> foldersOnTheWay;

  /// What `workspace` (absolute) holds; nothing when it holds no `.git`. The repositories of
  /// `knownRepositories` (found before, as repositoriesFurtherDown) that are still there count
  /// as found, wherever the bounded search stops.
  [[nodiscard]] static WorkspaceGitMetadata of(
      const std::string& workspace, const std::vector<std::string>& knownRepositories = {});
  /// Makes an empty `.git` folder (0700) in `workspace` (or a folder on the way) where there is
  /// no `.git` at all; git passes over an empty one as it looks for the repository. Best
  /// effort: a folder where it cannot be made is left as it is.
  static void placeholderFolder(const std::string& workspace) noexcept;

  bool operator==(const WorkspaceGitMetadata&) const = default;
};

}  // namespace brivel::agent
