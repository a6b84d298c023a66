#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file/file_descriptor.hpp"
#include "platform/process/child_host.hpp"

namespace brivel::agent {

/// A bubblewrap sandbox that stays up for a session's commands, so a command does not pay for
/// setting up namespaces and mounts: bubblewrap runs the sandbox launcher once, and each
/// command is handed to it over a socket pair that only the app and the launcher hold (see
/// SandboxLaunchRequest); nothing outside can connect to it. The launcher starts each command
/// in a PID namespace of its own under the seccomp program, so whatever the command
/// leaves running ends with it.
///
/// Owned through std::shared_ptr by the confinement cache and by every command running in it;
/// start() may be called from any number of threads at once.
class BubblewrapSandbox final : public platform::ChildHost {
 public:
  /// What each command's tree may take at once (see applyResourceBounds); zero: unbounded.
  struct Bounds {
    std::uint64_t processes = 0;
    std::uint64_t memoryBytes = 0;
    bool operator==(const Bounds&) const = default;
  };

  /// A cgroup of its own for the whole sandbox, in which the kernel bounds all of its commands
  /// together: `command` (systemd-run and its options, ending in "--") puts itself there and
  /// runs bubblewrap in its place, with `environment` ("NAME=value", what it needs to reach
  /// the user manager; bubblewrap gets no variables otherwise, and hands none to a command).
  /// The cgroup's folder is found beneath `cgroupRoot`.
  struct Scope {
    std::vector<std::string> command;
    std::vector<std::string> environment;
    std::string cgroupRoot;
  };

  /// Starts `bubblewrapArguments` (bwrap's path and its options, without the program to run)
  /// with the launcher at `launcherPath` inside, given `launcherArguments` (see
  /// SandboxLaunchRequest::kUnreadableOption), handing it `filter` (a seccomp program) for
  /// its commands, each held to `bounds`, in `scope` where one is given, and returns once the
  /// launcher is ready. Throws platform::ChildProcessError (confinementFailed) when the sandbox
  /// does not come up, also where the scope was refused.
  BubblewrapSandbox(std::vector<std::string> bubblewrapArguments, const std::string& launcherPath,
                    const std::vector<std::string>& launcherArguments, std::string_view filter,
                    Bounds bounds, const std::optional<Scope>& scope = std::nullopt);
  /// Closes the launcher's connection, upon which it ends every command still running and
  /// itself, and waits for bubblewrap to end.
  ~BubblewrapSandbox() override;
  BubblewrapSandbox(const BubblewrapSandbox&) = delete;
  BubblewrapSandbox& operator=(const BubblewrapSandbox&) = delete;

  /// False once the launcher has gone (it ended or was killed); the next command then needs a
  /// new sandbox.
  [[nodiscard]] bool isRunning() const noexcept;

  /// The folder of the cgroup the sandbox runs in, as bubblewrap's process was in it once the
  /// launcher was ready; empty where it was started without a scope, or that could not be read.
  [[nodiscard]] const std::string& cgroupFolder() const noexcept { return cgroupFolder_; }

  [[nodiscard]] platform::FileDescriptor start(
      const platform::HostedCommand& command) const override;

 private:
  platform::FileDescriptor requests_;
  Bounds bounds_;
  std::string cgroupFolder_;
  // Starts bubblewrap and waits for it: bubblewrap's die-with-parent watches the thread that
  // started it, so that thread lives as long as the sandbox.
  std::thread keeper_;
};

}  // namespace brivel::agent
