#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brivel::agent {

/// The outcome of one command run through an ExecutionEnv. A plain value.
///
/// Output is bounded in memory: when a command writes more than the environment keeps, the
/// text fields hold only the end of the output (starting at a character boundary),
/// `truncated` is true and the output, both streams in the order they arrived, is in the file
/// `fullOutputPath` (mode 0600, in the environment's private temporary directory). That file
/// is bounded as well: of an output longer than the environment keeps on disk it holds the
/// beginning and the end, with a line between them saying how many bytes were left out. When
/// the file could not be written, `fullOutputError` says why and `fullOutputPath` is absent.
struct ProcessResult {
  /// The standard output as UTF-8 (ill-formed bytes became U+FFFD). For a streaming run, all
  /// output of both streams merged in arrival order.
  std::string standardOutput;
  /// The standard error as UTF-8; always empty for a streaming run.
  std::string standardError;
  /// The shell's exit status; 128 + the signal number when a signal ended it (as shells
  /// report it). Absent only when the command was never started because the cancellation had
  /// already fired.
  std::optional<int32_t> exitCode;
  /// The time limit ran out and the command's process group was stopped.
  bool timedOut = false;
  /// The caller's cancellation stopped the command (or kept it from starting).
  bool cancelled = false;
  /// The text fields hold only the end of the output (see the type's comment).
  bool truncated = false;
  /// The number of line feeds in the output the text fields no longer hold, both streams
  /// together; 0 unless `truncated`. With the text fields it gives the output's line count.
  int64_t droppedLineFeeds = 0;
  /// The file holding the output when `truncated` and it could be written.
  std::optional<std::string> fullOutputPath;
  /// Why the whole output could not be kept in a file, when `truncated` and it could not.
  std::optional<std::string> fullOutputError;
  /// The mechanism that confined the command ("bubblewrap", "landlock"); absent when it ran
  /// unconfined.
  std::optional<std::string> confinement;

  bool operator==(const ProcessResult&) const = default;
};

}  // namespace brivel::agent
