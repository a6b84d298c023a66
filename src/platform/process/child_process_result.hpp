#pragma once

#include <optional>

namespace brivel::platform {

/// How one run of ChildProcess ended. Exactly one of `exitCode` and `terminatingSignal` is set
/// when the shell was started; neither is when a cancellation came before the start.
struct ChildProcessResult {
  /// The shell's exit status when it exited on its own.
  std::optional<int> exitCode;
  /// The number of the signal that ended the shell.
  std::optional<int> terminatingSignal;
  /// The time limit passed while the command or a descendant holding its output still ran,
  /// and the command's process group was stopped.
  bool timedOut = false;
  /// The cancellation signal fired while the command ran (or before it could start), and the
  /// command's process group was stopped.
  bool cancelled = false;
  /// The shell's process id, which is also the id of the command's process group; 0 when
  /// nothing was started or a host ran the command. The shell has been reaped by the time the result exists.
  int processId = 0;

  bool operator==(const ChildProcessResult&) const = default;
};

}  // namespace brivel::platform
