#pragma once

#include <cstddef>
#include <string>

#include "platform/process/pipe.hpp"

namespace brivel::agent {

/// How a command confined by Landlock ends with the app, however the app ends (SIGKILL and the
/// out-of-memory killer included), as a bubblewrap sandbox does: a pipe whose write end only
/// the app holds (close-on-exec, so no command keeps it) and never writes to, so that its read
/// end reaches end of file once the app has gone. One per session, shared by its commands.
///
/// A command with a PID namespace of its own is ended by the kernel with the namespace's first
/// process, which gets SIGKILL when the thread that started it ends: that thread supervises the
/// command to its end (ChildProcess::run), so it ends before the command only with the app.
/// That first process is the sandbox launcher run with SandboxLaunchRequest::kLeadOption, the
/// shell its child, so that no command can clear the signal (a process can clear only its
/// own). Elsewhere a guard (the launcher run with kGuardOption) waits in the command's process
/// group, in a blocking read of the pipe, for the end of file, and then kills that group.
class AppLifeline {
 public:
  /// Throws ChildProcessError (resourceUnavailable) when the system refuses a pipe.
  AppLifeline();

  /// The steps for a child before its exec, async-signal-safe: each gives 0, or the errno of
  /// the step that failed (the command then does not run).
  ///
  /// For a PID namespace's first process: asks for SIGKILL when its parent thread ends, and
  /// fails where the app has gone already (before the request, which then never fires).
  [[nodiscard]] int endWithParentThread() const noexcept;
  /// Then, once the shell, process `shell` in the namespace, has run its exec: replaces the
  /// first process with the sandbox launcher at `launcher`, which keeps the signal asked for
  /// and ends with the shell. Gives the errno of the exec.
  [[nodiscard]] int leadNamespace(const std::string& launcher, int shell) const noexcept;
  /// For a child without a PID namespace of its own, after its setsid and before Landlock
  /// applies (so no command can reach into the guard): starts the guard of its group, the
  /// sandbox launcher at `guardProgram`, on `stack` (of `stackBytes`, which the guard's start
  /// uses until its exec), and waits until the guard has detached from it. Gives the errno of
  /// the exec where the launcher cannot be run.
  [[nodiscard]] int startGuard(const std::string& guardProgram, char* stack,
                               std::size_t stackBytes) const noexcept;

  /// The bytes of stack startGuard needs.
  static constexpr std::size_t kGuardStackBytes = 32 * 1024;

 private:
  platform::Pipe pipe_;
  std::string guardOption_;
  std::string leadOption_;
};

}  // namespace brivel::agent
