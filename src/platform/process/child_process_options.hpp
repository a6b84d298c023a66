#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/output_chunker.hpp"

namespace brivel::platform {

class ChildConfinement;
class ChildHost;

/// What ChildProcess::run starts and how it bounds it: `shell -c command`, in
/// `workingDirectory`, with the inherited environment plus `environmentOverrides`, standard
/// input from /dev/null and both output streams captured.
struct ChildProcessOptions {
  /// The shell's path; a relative path is taken from this process's working directory.
  std::string shell = "/bin/sh";
  /// Handed to the shell unchanged as the argument after "-c".
  std::string command;
  /// Where the command runs; empty: this process's working directory.
  std::string workingDirectory;
  /// Set over the inherited environment: an entry replaces an inherited variable of the same
  /// name, every other inherited variable stays.
  std::map<std::string, std::string> environmentOverrides;
  /// Decides, from an inherited variable's name and value, whether the command goes without
  /// it (an override of the same name is still set); empty: every inherited variable stays.
  /// Called on the thread that starts the command.
  std::function<bool(std::string_view name, std::string_view value)> withholdsVariable;
  /// Absent: no time limit. A negative value counts as zero; the caller bounds what it
  /// accepts from outside, and the run saturates a limit too far off to represent.
  std::optional<std::chrono::milliseconds> timeout;
  /// Between SIGTERM and SIGKILL when a time-out or cancellation stops the command.
  std::chrono::milliseconds killGracePeriod{500};
  /// The most bytes of one output chunk (see OutputChunker).
  std::size_t maxChunkBytes = OutputChunker::kDefaultMaxChunkBytes;
  /// Programs run in front of the shell: `launcher[0]` (an absolute path) is started with
  /// the rest of `launcher`, then the shell, "-c" and the command as its arguments. Empty: the
  /// shell is started directly.
  std::vector<std::string> launcher;
  /// When set (Linux only), the child starts a session of its own (so it has no controlling
  /// terminal) and applies this confinement just before it runs the launcher or the shell; the
  /// run fails with ChildProcessError (confinementFailed) when it cannot. Borrowed for the call.
  const ChildConfinement* confinement = nullptr;
  /// When set, the host starts the shell (with `launcher`, `confinement` and the working
  /// directory's check left to it) and the command is stopped through it rather than by
  /// signalling a process group of this process. Borrowed for the call.
  const ChildHost* host = nullptr;
  /// When set, whatever is left of the command's process group is killed as soon as the shell
  /// has ended, and output already written is still drained for a short while. Otherwise
  /// background processes that do not hold the output pipes outlive the call.
  bool killsGroupWhenShellEnds = false;
  /// When set, standard error goes into the pipe of standard output (as `2>&1` would): the
  /// output comes in the order the command wrote it, all of it as standard output, and the
  /// run makes and reads one pipe fewer.
  bool mergesStandardError = false;
  /// The most bytes taken from a pipe by one read; at least 1, and at most 64 KiB (a pipe's
  /// capacity) whatever is asked.
  std::size_t readBufferBytes = 64 * 1024;
};

}  // namespace brivel::platform
