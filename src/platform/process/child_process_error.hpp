#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::platform {

/// A command that ChildProcess could not start, or whose host ended under it (hostEnded);
/// nothing runs when it is thrown. `what()` says
/// what failed and why, and names the shell or the directory but never the command, which may
/// carry secrets.
class ChildProcessError final : public std::runtime_error {
 public:
  enum class Kind {
    shellUnavailable,
    workingDirectoryUnavailable,
    invalidArgument,
    resourceUnavailable,
    confinementFailed,
    hostEnded,
  };

  /// The shell does not exist or cannot be run; `errorNumber` is the errno of the failure.
  static ChildProcessError shellUnavailable(std::string_view shell, int errorNumber);
  static ChildProcessError workingDirectoryUnavailable(std::string_view directory, int errorNumber);
  /// A text that cannot be passed to a program unchanged (it holds a NUL byte) or an
  /// environment variable name that is empty or contains "=". `what` names the argument.
  static ChildProcessError invalidArgument(std::string_view what);
  /// The system refused a pipe, a descriptor or the spawn itself (`operation` says which).
  static ChildProcessError resourceUnavailable(std::string_view operation, int errorNumber);
  /// The command was to run confined, and the confinement could not be set up or applied
  /// (`operation` says which step); it is never run unconfined instead.
  static ChildProcessError confinementFailed(std::string_view operation, int errorNumber);
  /// The host the command ran in (see ChildHost) ended before the command did, taking the
  /// command with it.
  static ChildProcessError hostEnded();

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The errno behind the failure; 0 for invalidArgument and hostEnded.
  [[nodiscard]] int errorNumber() const noexcept { return errorNumber_; }

 private:
  ChildProcessError(Kind kind, int errorNumber, const std::string& text);

  Kind kind_;
  int errorNumber_;
};

}  // namespace brivel::platform
