#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::agent {

/// How a confined command is kept to writing under its workspace and the temporary
/// directories, without network.
enum class ConfinementMechanism {
  /// The kernel's Landlock, applied by the child to itself before it runs the shell.
  landlock,
  /// The shell runs inside bubblewrap: a read-only view of the system with the writable
  /// directories bound in, and a network namespace of its own.
  bubblewrap,
};

/// Chooses and describes the confinement of commands on this machine. Stateless; any thread.
class CommandConfinement final {
 public:
  CommandConfinement() = delete;

  /// The refusal a confined command gets where no mechanism works.
  static constexpr std::string_view kUnavailableMessage =
      "the sandbox is unavailable on this machine: the kernel offers no Landlock with network "
      "rules and bubblewrap (bwrap) is not installed";

  /// Landlock when the kernel offers it with network rules, else bubblewrap when `bwrap` is on
  /// PATH, else none. Asked afresh on each call (a few system calls).
  [[nodiscard]] static std::optional<ConfinementMechanism> availableMechanism();

  /// The directories a confined command may write beneath: the workspace, the environment's
  /// private temporary directory, TMPDIR, /tmp, /var/tmp and /dev/shm (duplicates removed;
  /// some may not exist).
  [[nodiscard]] static std::vector<std::string> writableDirectories(
      const std::string& workspace, const std::string& privateTemporaryDirectory);
  /// The device files a confined command may write to, since shells redirect into them all the
  /// time.
  [[nodiscard]] static std::vector<std::string> writableDeviceFiles();

  /// The path of `bwrap` found on PATH; none when it is not there.
  [[nodiscard]] static std::optional<std::string> bubblewrapPath();
  /// The arguments that start bubblewrap in front of the shell (ChildProcessOptions::launcher).
  [[nodiscard]] static std::vector<std::string> bubblewrapLauncher(
      const std::string& bubblewrap, const std::vector<std::string>& writableDirectories,
      const std::string& workingDirectory);
};

}  // namespace brivel::agent
