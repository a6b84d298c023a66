#pragma once

#include <string>

namespace brivel::agent {

/// Where the user's systemd manager can be asked to run a confined session's bubblewrap
/// sandbox in a transient scope: a cgroup that bounds the memory and the processes of the whole
/// sandbox, which limits in a user namespace cannot (see CommandBounds). Linux only; a plain
/// value, which tests point at a fake systemd-run and a fake cgroup folder.
struct UserScopeSite {
  /// The systemd-run to ask; empty: none.
  std::string systemdRun;
  /// The user's runtime folder (XDG_RUNTIME_DIR), where the user manager listens; empty: none.
  std::string runtimeDirectory;
  /// Where the cgroup hierarchy is mounted.
  std::string cgroupRoot = "/sys/fs/cgroup";

  /// The app's own: the systemd-run on its PATH, its XDG_RUNTIME_DIR, the system's cgroups.
  [[nodiscard]] static UserScopeSite ofThisProcess();

  /// Whether a scope can bound a tree here: a systemd-run, a user manager listening on its
  /// private socket, and a unified (v2) cgroup hierarchy in which that manager was handed the
  /// memory and pids controllers for the user's `uid` (else a scope would take the bounds and
  /// keep none). Looks at files only and starts no process, so a machine without a scope pays
  /// next to nothing. The manager may still refuse: a caller falls back on its own.
  [[nodiscard]] bool offersScope(unsigned int uid) const;

  bool operator==(const UserScopeSite&) const = default;
};

}  // namespace brivel::agent
