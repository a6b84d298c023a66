#pragma once

#include <linux/filter.h>

#include <string_view>
#include <vector>

namespace brivel::agent {

/// A seccomp program that keeps a confined command off every kind of socket (only AF_UNIX
/// socketpair stays, for pipes between its own processes), off io_uring (which can open
/// sockets behind the filter's back), off the kernel's key store, and away from pushing input
/// into a terminal (TIOCSTI, TIOCLINUX). Built in the parent; the child installs it between
/// its start and its exec, or bubblewrap reads bytes() and installs it for the shell.
///
/// A plain value; any thread may read it.
class SeccompFilter {
 public:
  enum class Profile {
    /// Beside namespaces that already hold the command's processes and files.
    withNamespaces,
    /// Beside Landlock alone, which neither sees modes, times or attributes nor holds the
    /// processes together: changes of owner, times and attributes are refused everywhere
    /// (setting an open file's times to now stays, which `touch` needs), a mode change goes
    /// to the supervisor listening on the filter (see ModeChangeSupervisor), and leaving the
    /// process group or the session is refused, so killing the group ends everything the
    /// command started. System V IPC and POSIX message queues, which the host's other
    /// processes share, are refused.
    withoutNamespaces,
    /// As withoutNamespaces, where the command also shares the host's process ids: a call
    /// that changes a process named by its id (its limits, priority, processors, scheduling
    /// or I/O priority) is refused unless it names the caller as 0, and so is one that names a
    /// process group or a user. Reading another process's limits stays.
    withoutPidNamespace,
  };

  /// Throws platform::ChildProcessError (confinementFailed) on a processor it cannot describe.
  explicit SeccompFilter(Profile profile);

  /// The program as struct sock_filter entries back to back, as bubblewrap's --seccomp reads.
  [[nodiscard]] std::string_view bytes() const noexcept;

  /// Installs the program on the calling thread after setting no-new-privileges and stores
  /// in `listener` the descriptor on which the calls it hands over arrive (close-on-exec).
  /// Async-signal-safe. Gives 0, or the errno of the failing call.
  [[nodiscard]] int install(int& listener) const noexcept;

 private:
  std::vector<sock_filter> program_;
};

}  // namespace brivel::agent
