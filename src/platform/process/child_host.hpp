#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file/file_descriptor.hpp"

namespace brivel::platform {

/// What a ChildHost starts: the program `arguments[0]` (an absolute path) with `arguments`
/// and exactly `environment` ("NAME=value" entries), in `workingDirectory` (empty: wherever
/// the host runs), with standard input from /dev/null and the given standard output and
/// standard error.
struct HostedCommand {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string workingDirectory;
  int standardOutput = -1;
  int standardError = -1;
};

/// The one record a host writes on a command's control connection (see ChildHost).
struct HostedOutcome {
  enum class Kind : int32_t {
    ended,
    workingDirectoryUnavailable,
    confinementFailed,
    programUnavailable,
  };
  Kind kind = Kind::ended;
  /// ended: the wait status, as waitpid gives it; otherwise the errno of the failure.
  int32_t value = 0;
};

/// A place that stays up to start commands in, in place of a direct child of this process
/// (see ChildProcessOptions::host): a sandbox started once for many commands. The command
/// leads a session of its own there, and every process it starts ends when it does.
///
/// start() hands the command over and gives its control connection, a stream socket, at once.
/// Writing a signal number (an `int`) on it asks the host to stop the command; the host may
/// end it at once. When the command has ended, or could not start (nothing ran then), the
/// host writes a HostedOutcome; whatever follows it is not read. An end without an outcome
/// means the host itself ended, taking the command with it. Closing this end makes the host
/// kill the command.
class ChildHost {
 public:
  virtual ~ChildHost() = default;

  /// Hands `command` over (see the class comment). Throws ChildProcessError when the host
  /// cannot take it; nothing runs then. Any thread.
  [[nodiscard]] virtual FileDescriptor start(const HostedCommand& command) const = 0;

 protected:
  ChildHost() = default;
  ChildHost(const ChildHost&) = default;
  ChildHost& operator=(const ChildHost&) = default;
};

}  // namespace brivel::platform
