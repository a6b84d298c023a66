#include "agent/resources/git_root_lookup.hpp"

#include <chrono>
#include <exception>

#include "platform/cancellation_signal.hpp"
#include "platform/process/child_process.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

// A git that hangs on a lock or a slow network file system must not hold up every turn.
constexpr std::chrono::milliseconds kGitTimeout{3000};
constexpr std::size_t kGitOutputLimit = 64 * 1024;
// The shell's status for a command it cannot find or run.
constexpr int kShellCommandNotFound = 127;
constexpr int kShellCommandNotExecutable = 126;

}  // namespace

GitRootLookup lookUpGitRoot(const std::string& cwd) {
  platform::ChildProcessOptions options;
  options.command = "/usr/bin/git rev-parse --show-toplevel";
  options.workingDirectory = cwd;
  options.timeout = kGitTimeout;
  std::string output;
  bool isOverLimit = false;
  platform::CancellationSignal never;
  try {
    const auto result = platform::ChildProcess::run(
        options,
        [&output, &isOverLimit](platform::OutputStream stream, std::string_view chunk) {
          // Standard error is read and dropped, so a chatty git never blocks on a full pipe.
          if (stream != platform::OutputStream::standardOutput) return;
          if (output.size() + chunk.size() > kGitOutputLimit) {
            isOverLimit = true;
            return;
          }
          output.append(chunk);
        },
        never);
    if (result.timedOut || !result.exitCode || *result.exitCode == kShellCommandNotFound ||
        *result.exitCode == kShellCommandNotExecutable) {
      return {cwd, false};
    }
    if (*result.exitCode != 0 || isOverLimit) return {cwd, true};
  } catch (const std::exception&) {
    return {cwd, false};
  }
  if (!platform::isValidUtf8(output)) return {cwd, true};
  const auto trimmed = platform::trimWhitespace(output);
  return {trimmed.empty() ? cwd : std::string(trimmed), true};
}

}  // namespace brivel::agent
