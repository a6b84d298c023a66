#include "agent/resources/git_root_lookup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>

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

// True when git cannot find a repository for the folder at `physical` (its real path): nothing
// on the way up to "/" is named ".git" (a work tree's) or "HEAD" (what a bare repository or a
// git directory holds), and no variable points git elsewhere. Any doubt (an entry that cannot
// be looked at) leaves the question to git.
bool isOutsideEveryRepository(const std::string& physical) {
  if (std::getenv("GIT_DIR") != nullptr || std::getenv("GIT_WORK_TREE") != nullptr) return false;
  const auto isAbsent = [](const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
  };
  for (std::string level = physical;;) {
    const auto prefix = level == "/" ? std::string() : level;
    if (!isAbsent(prefix + "/.git") || !isAbsent(prefix + "/HEAD")) return false;
    if (level == "/") return true;
    const auto slash = level.rfind('/');
    level = slash == 0 || slash == std::string::npos ? std::string("/") : level.substr(0, slash);
  }
}

}  // namespace

GitRootLookup lookUpGitRoot(const std::string& cwd) {
  const std::unique_ptr<char, decltype(&std::free)> physical(::realpath(cwd.c_str(), nullptr),
                                                             &std::free);
  // No folder stands there: the path names nothing, or the process's current folder, from
  // which a relative path starts, has been removed. Git has nowhere to run then; unsettled, as
  // where git cannot be started, since a folder made there later may lie in a repository.
  if (!physical && (errno == ENOENT || errno == ENOTDIR)) return {cwd, false};
  // Starting git costs a shell and a process on every new workspace, which a session's start
  // waits for; where git could only say it found nothing, its answer is known without it.
  if (physical && isOutsideEveryRepository(physical.get())) return {cwd, true};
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
