#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/process/child_process_options.hpp"
#include "platform/process/child_process_result.hpp"
#include "platform/process/output_stream.hpp"

namespace brivel::platform {

class CancellationSignal;

/// Runs one shell command line as a child process and supervises it to its end, on the
/// calling thread. Stateless: any number of threads may run commands at once.
///
/// The shell starts as `shell -c command` (on Linux by a clone that shares this process's
/// memory until its exec, elsewhere through posix_spawn), as the leader of a process group of
/// its own, with standard input from /dev/null, standard output and standard error on
/// two pipes (one when `mergesStandardError` is set), the default disposition for every signal and
/// no descriptor of this process but those three. Every descriptor made here is close-on-exec from
/// its creation, so a command started by another thread never holds this one's pipes.
///
/// Output reaches `onOutput` on the calling thread, one call at a time, cut by an
/// OutputChunker per stream: chunks of one stream arrive in byte order; the two streams
/// interleave in the order their reads completed.
///
/// When the time limit passes or `cancellation` fires, the whole process group gets SIGTERM,
/// and SIGKILL once the shell has ended and the pipes have closed, or at the latest after
/// `killGracePeriod`. The run then returns even if a process that left the group still holds
/// the pipes (at most a short drain later). A command that ends on its own is not signalled,
/// and background processes it started without holding its output keep running, unless
/// `killsGroupWhenShellEnds` is set. A confined command (`confinement`) is started by a clone
/// that applies the confinement before its exec, and leads a session of its own. A command
/// given to a `host` runs there instead, and is stopped and awaited through it (see
/// ChildHost); when the host ends under it, run() throws ChildProcessError (hostEnded).
///
/// The shell is always reaped before run() returns or throws. Descendants it left behind are
/// killed with the group and reaped by the system, not here.
class ChildProcess {
 public:
  /// Called with each chunk; the view is valid only during the call. An exception thrown
  /// here kills the process group, reaps the shell and propagates from run().
  using OutputHandler = std::function<void(OutputStream stream, std::string_view chunk)>;

  /// The shell named by SHELL when that is set and not empty, else "/bin/sh".
  [[nodiscard]] static std::string shellFromEnvironment();

  /// Starts the command and returns once it has ended (see the class comment). When
  /// `cancellation` has already fired, nothing is started and the result only has
  /// `cancelled` set. Throws ChildProcessError, before anything runs, when the command cannot
  /// be started. `cancellation` is borrowed for the duration of the call.
  static ChildProcessResult run(const ChildProcessOptions& options, const OutputHandler& onOutput,
                                CancellationSignal& cancellation);
};

}  // namespace brivel::platform
