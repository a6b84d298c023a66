#include "agent/resources/git_root_lookup.hpp"

#include <chrono>
#include <exception>

#include "platform/cancellation_signal.hpp"
#include "platform/process/child_process.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

constexpr std::size_t kGitOutputLimit = 64 * 1024;
// The shell's status for a command it cannot find or run.
constexpr int kShellCommandNotFound = 127;
constexpr int kShellCommandNotExecutable = 126;

// `text` as one word of the shell's language, whatever characters it holds.
std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (const auto character : text) {
    if (character == '\'') {
      word += "'\\''";
    } else {
      word += character;
    }
  }
  return word + "'";
}

}  // namespace

GitRootLookup lookUpGitRoot(const std::string& cwd) {
  return lookUpGitRootWith(cwd, std::string(kGitProgram), kGitRootLookupTimeout);
}

GitRootLookup lookUpGitRootWith(const std::string& cwd, const std::string& gitProgram,
                                std::chrono::milliseconds timeout) {
  platform::ChildProcessOptions options;
  options.command = shellWord(gitProgram) + " rev-parse --show-toplevel";
  options.workingDirectory = cwd;
  options.timeout = timeout;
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
