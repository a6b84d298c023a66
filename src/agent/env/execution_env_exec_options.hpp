#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace brivel::agent {

/// The options of one command run through an ExecutionEnv. Every field is optional. A plain
/// value; never stored.
struct ExecutionEnvExecOptions {
  /// Text meant for the command's standard input. No environment feeds it: commands read from
  /// /dev/null. (Not named `stdin`, which is a macro on some systems.)
  std::optional<std::string> standardInput;
  /// The time limit in milliseconds; absent: the environment's default. Environments accept
  /// any value here, including one a model asked for: one that is zero, negative or beyond
  /// their maximum is brought into their range (PosixExecutionEnv::effectiveTimeoutMs).
  std::optional<int64_t> timeoutMs;
  /// False: the command runs without any time limit and timeoutMs is not read. Only for a
  /// caller that stops the command itself through its cancellation signal, such as a background
  /// task the user can stop; never set from a model's arguments.
  bool hasTimeLimit = true;
  /// The directory the command runs in; absent: the environment's cwd.
  std::optional<std::string> workingDir;
  /// Variables set over the inherited environment (an entry replaces an inherited variable of
  /// the same name; all others stay); absent: the inherited environment unchanged.
  std::optional<std::map<std::string, std::string>> env;
};

}  // namespace brivel::agent
