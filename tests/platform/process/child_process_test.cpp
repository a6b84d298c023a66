#include "platform/process/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/syscall.h>

#include <cstddef>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/cancellation_signal.hpp"
#include "platform/process/child_process_capture.hpp"
#include "platform/process/child_process_error.hpp"
#include "platform/process/child_process_options.hpp"
#include "platform/process/child_process_result.hpp"
#include "platform/unicode_text.hpp"
#include "support/doubling_time_limit.hpp"
#include "support/seccomp_filtered_process.hpp"
#include "support/answer_bound.hpp"

namespace brivel::platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Only catches a hang: whether a command was stopped rather than left to end shows in its
// result (a signal, no exit code), so no stop has to beat a clock; a machine at any load stops
// one long before this. How fast a stop is belongs in the benchmarks.
constexpr auto kHangBound = test_support::kAnswerBound;

bool isReaped(int processId) {
  return ::waitpid(processId, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brivel-process-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(ChildProcess, ReportsExitCodeOrTerminatingSignalAndReapsTheShell) {
  const struct {
    const char* command;
    std::optional<int> exitCode;
    std::optional<int> signal;
  } cases[] = {
      {"true", 0, std::nullopt},
      {"exit 3", 3, std::nullopt},
      {"exit 255", 255, std::nullopt},
      {"kill -TERM $$", std::nullopt, SIGTERM},
      {"kill -KILL $$", std::nullopt, SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto capture = runCapturing(shellCommand(c.command));
    EXPECT_EQ(capture.result.exitCode, c.exitCode);
    EXPECT_EQ(capture.result.terminatingSignal, c.signal);
    EXPECT_FALSE(capture.result.timedOut);
    EXPECT_FALSE(capture.result.cancelled);
    ASSERT_GT(capture.result.processId, 0);
    EXPECT_TRUE(isReaped(capture.result.processId));
  }
}

TEST(ChildProcess, CapturesStandardOutputAndErrorApartInLineChunks) {
  const auto capture = runCapturing(shellCommand("printf 'a\\nb\\n'; printf 'err' >&2; printf c"));
  EXPECT_EQ(capture.standardOutput, "a\nb\nc");
  EXPECT_EQ(capture.standardError, "err");
  EXPECT_EQ(capture.chunks.front(), "a\n");
  EXPECT_EQ(capture.chunks.size(), 4u);
  EXPECT_EQ(capture.result.exitCode, 0);
}

TEST(ChildProcess, MergedStandardErrorComesInWriteOrderAsStandardOutput) {
  const struct {
    const char* name;
    std::string command;
    std::string output;
    std::vector<std::string> chunks;
  } cases[] = {
      {"interleaved writes",
       "printf a; printf b >&2; printf 'c\\n'; printf d >&2",
       "abc\nd",
       {"abc\n", "d"}},
      // The command still holds the pipe through standard error, so what it writes there after
      // closing standard output is read to the end.
      {"standard output closed early", "exec 1>&-; sleep 0.2; echo late >&2", "late\n", {"late\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = shellCommand(c.command);
    options.mergesStandardError = true;
    const auto capture = runCapturing(options);
    EXPECT_EQ(capture.standardOutput, c.output);
    EXPECT_EQ(capture.standardError, "");
    EXPECT_EQ(capture.chunks, c.chunks);
    EXPECT_EQ(capture.result.exitCode, 0);
  }
}

TEST(ChildProcess, SeveralMegabytesOnStandardErrorAloneDoNotBlock) {
  const auto capture = runCapturing(shellCommand("head -c 5242880 /dev/zero >&2"));
  EXPECT_EQ(capture.standardError.size(), 5242880u);
  EXPECT_EQ(capture.standardOutput, "");
  EXPECT_EQ(capture.result.exitCode, 0);
}

TEST(ChildProcess, StandardInputIsEmptyAndArgumentZeroIsTheShell) {
  const auto capture = runCapturing(shellCommand("cat; echo \"$0\""));
  EXPECT_EQ(capture.standardOutput, "/bin/sh\n");
}

TEST(ChildProcess, SetsOverridesOverTheInheritedEnvironment) {
  auto options = shellCommand("printf '%s|%s|%s' \"$HOME\" \"$BRIVEL_PROCESS_TEST\" \"$PATH\"");
  options.environmentOverrides = {{"HOME", "/brivel/home"}, {"BRIVEL_PROCESS_TEST", "a b=c"}};
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(runCapturing(options).standardOutput, std::string("/brivel/home|a b=c|") + path);
}

TEST(ChildProcess, RunsInTheWorkingDirectory) {
  const TemporaryDirectory directory;
  auto options = shellCommand("pwd -P");
  options.workingDirectory = directory.path().string();
  EXPECT_EQ(runCapturing(options).standardOutput,
            std::filesystem::canonical(directory.path()).string() + "\n");
}

// The bit of `signalNumber` in a signal mask of /proc/PID/status ("SigIgn:\t0000000000001000").
bool hasSignalBit(const std::string& statusLine, int signalNumber) {
  const auto mask = std::stoull(statusLine.substr(statusLine.find('\t') + 1), nullptr, 16);
  return ((mask >> (signalNumber - 1)) & 1U) != 0;
}

// What other code of this process set up (a descriptor opened without close-on-exec, an
// ignored and a blocked signal) stays out of the command, which leads a process group of its
// own within this process's session.
TEST(ChildProcess, CommandStartsWithNothingOfThisProcessInAGroupOfItsOwn) {
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GT(leaked, STDERR_FILENO);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previousAction {};
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &previousAction), 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigset_t previousMask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

  const auto capture =
      runCapturing(shellCommand("if [ -e /proc/$$/fd/" + std::to_string(leaked) +
                                " ]; then echo open; else echo closed; fi; "
                                // Read by the shell itself: a command it forks could catch it
                                // between the fork and restoring its own signal mask.
                                "while read -r line; do case \"$line\" in SigBlk:*|SigIgn:*) "
                                "echo \"$line\";; esac; done < /proc/$$/status; "
                                "cut -d' ' -f5,6 /proc/$$/stat"));

  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ::sigaction(SIGUSR1, &previousAction, nullptr);
  ::close(leaked);
  std::istringstream lines(capture.standardOutput);
  std::string descriptor;
  std::string blockedLine;
  std::string ignored;
  int group = 0;
  int session = 0;
  std::getline(lines, descriptor);
  std::getline(lines, blockedLine);
  std::getline(lines, ignored);
  lines >> group >> session;
  ASSERT_EQ(capture.result.exitCode, 0) << capture.standardError;
  EXPECT_EQ(descriptor, "closed");
  ASSERT_TRUE(blockedLine.starts_with("SigBlk:")) << capture.standardOutput;
  EXPECT_FALSE(hasSignalBit(blockedLine, SIGUSR2));
  ASSERT_TRUE(ignored.starts_with("SigIgn:")) << capture.standardOutput;
  EXPECT_FALSE(hasSignalBit(ignored, SIGUSR1));
  EXPECT_EQ(group, capture.result.processId);
  EXPECT_EQ(session, ::getsid(0));
}

TEST(ChildProcess, SplitMultiByteCharactersSurviveSmallReads) {
  std::string expected;
  for (int index = 0; index < 3000; ++index) expected += "\xC3\xA9";
  for (const std::size_t readBytes : {std::size_t{1}, std::size_t{3}, std::size_t{4095}}) {
    SCOPED_TRACE(readBytes);
    auto options = shellCommand(
        "i=0; while [ $i -lt 3000 ]; do printf '\\303\\251'; i=$((i+1)); done; printf '\\377'");
    options.readBufferBytes = readBytes;
    const auto capture = runCapturing(options);
    // The invalid byte at the very end still comes through, as U+FFFD.
    EXPECT_EQ(capture.standardOutput, expected + "\xEF\xBF\xBD");
    for (const auto& chunk : capture.chunks) {
      ASSERT_TRUE(isValidUtf8(chunk));
      ASSERT_LE(chunk.size(), 4096u);
    }
  }
}

#if defined(__linux__) && defined(CLONE_PIDFD) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// A filter that allows only the clone flags it knows refuses the one that hands back the
// child's end descriptor; commands must still start, in a process of its own so the filter
// stays there.
TEST(ChildProcess, StartsCommandsWhereTheCloneRefusesTheEndDescriptorFlag) {
  // The low word of the clone's flags (its first argument) is read on a little-endian machine.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_PIDFD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const auto startsCommands = [] {
    const auto capture = runCapturing(shellCommand("echo started"));
    return capture.standardOutput == "started\n" && capture.result.exitCode == 0;
  };
  EXPECT_EQ(test_support::exitUnderSeccompFilter(filter, startsCommands), 0);
}
#endif

TEST(ChildProcess, CommandThatCannotStartThrowsAndRunsNothing) {
  const TemporaryDirectory directory;
  const auto file = (directory.path() / "file").string();
  ASSERT_EQ(std::system(("touch " + file).c_str()), 0);
  const auto make = [](std::string shell, std::string command, std::string workingDirectory,
                       std::map<std::string, std::string> environment = {}) {
    ChildProcessOptions options;
    options.shell = std::move(shell);
    options.command = std::move(command);
    options.workingDirectory = std::move(workingDirectory);
    options.environmentOverrides = std::move(environment);
    return options;
  };
  const struct {
    const char* name;
    ChildProcessOptions options;
    ChildProcessError::Kind kind;
    int errorNumber;
    std::string text;
  } cases[] = {
      {"missing shell", make("/nonexistent/brivel-sh", "echo hi", ""),
       ChildProcessError::Kind::shellUnavailable, ENOENT,
       std::string("The shell \"/nonexistent/brivel-sh\" could not be started: ") +
           std::strerror(ENOENT)},
      {"missing working directory", make("/bin/sh", "echo hi", "/nonexistent/brivel-dir"),
       ChildProcessError::Kind::workingDirectoryUnavailable, ENOENT,
       std::string("The working directory \"/nonexistent/brivel-dir\" cannot be used: ") +
           std::strerror(ENOENT)},
      {"working directory is a file", make("/bin/sh", "echo hi", file),
       ChildProcessError::Kind::workingDirectoryUnavailable, ENOTDIR, ""},
      {"NUL in the command", make("/bin/sh", std::string("echo a\0b", 8), ""),
       ChildProcessError::Kind::invalidArgument, 0,
       "The command was not started because the command contains a NUL byte."},
      {"bad variable name", make("/bin/sh", "echo hi", "", {{"A=B", "c"}}),
       ChildProcessError::Kind::invalidArgument, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool isCalled = false;
    CancellationSignal cancellation;
    try {
      ChildProcess::run(
          c.options, [&](OutputStream, std::string_view) { isCalled = true; }, cancellation);
      ADD_FAILURE() << "no error thrown";
    } catch (const ChildProcessError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.errorNumber(), c.errorNumber);
      if (!c.text.empty()) {
        EXPECT_EQ(std::string(error.what()), c.text);
      }
    }
    EXPECT_FALSE(isCalled);
  }
}

TEST(ChildProcess, TimeOutReturnsWhileABackgroundDescendantHoldsThePipes) {
  ChildProcessCapture capture;
  // The shell must have printed the id and ended before the time-out.
  const bool isInTime =
      test_support::withDoublingTimeLimit(milliseconds(250), [&](milliseconds limit) {
        auto options = shellCommand("sleep 3600 & echo $!");
        options.timeout = limit;
        const auto start = Clock::now();
        capture = runCapturing(options);
        EXPECT_LT(Clock::now() - start, limit + kHangBound);
        EXPECT_TRUE(capture.result.timedOut);
        EXPECT_FALSE(capture.result.cancelled);
        EXPECT_TRUE(isReaped(capture.result.processId));
        EXPECT_TRUE(waitUntilGone(-capture.result.processId));
        return capture.result.exitCode.has_value();
      });
  ASSERT_TRUE(isInTime);
  EXPECT_EQ(capture.result.exitCode, 0);
  const int backgroundId = std::stoi(capture.standardOutput);
  EXPECT_TRUE(waitUntilGone(backgroundId));
}

TEST(ChildProcess, TimeOutStopsCommandsThatKeepRunning) {
  // Each command but the one timed out at once prints before it keeps running, and the time-out
  // must come after that: before, the shell may not yet have set its trap, or may still be
  // starting, when its whole group is killed. A command that heeds SIGTERM has the answer bound
  // to end, so that a busy machine that runs it late never sees the kill overtake the SIGTERM;
  // one that ignores it is killed after a grace period that grows with the time-out.
  const struct {
    const char* name;
    const char* command;
    milliseconds timeout;
    std::optional<int> signal;
  } cases[] = {
      {"sleep", "echo; sleep 3600", milliseconds(100), SIGTERM},
      {"zero time-out", "sleep 3600", milliseconds(0), SIGTERM},
      {"endless output", "yes", milliseconds(200), std::nullopt},
      // An ignored SIGTERM is inherited by sleep too, so only SIGKILL ends them.
      {"ignores SIGTERM", "trap '' TERM; echo; sleep 3600", milliseconds(200), SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcessResult result;
    const bool isInTime = test_support::withDoublingTimeLimit(c.timeout, [&](milliseconds limit) {
      auto options = shellCommand(c.command);
      options.timeout = limit;
      options.killGracePeriod = c.signal == SIGKILL ? std::max(limit, milliseconds(100))
                                                    : milliseconds(test_support::kAnswerBound);
      std::size_t outputBytes = 0;
      CancellationSignal cancellation;
      const auto start = Clock::now();
      result = ChildProcess::run(
          options, [&](OutputStream, std::string_view chunk) { outputBytes += chunk.size(); },
          cancellation);
      EXPECT_LT(Clock::now() - start, limit + options.killGracePeriod + kHangBound);
      EXPECT_TRUE(isReaped(result.processId));
      return limit == milliseconds(0) || outputBytes > 0;
    });
    ASSERT_TRUE(isInTime);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.exitCode.has_value());
    if (c.signal) {
      EXPECT_EQ(result.terminatingSignal, c.signal);
    }
  }
}

TEST(ChildProcess, CancellationFromAnotherThreadEndsTheCommand) {
  auto options = shellCommand("echo start; sleep 120; echo done");
  options.timeout = test_support::kAnswerBound;
  CancellationSignal cancellation;
  std::promise<void> started;
  bool isFirstChunk = true;
  std::jthread canceller([future = started.get_future(), &cancellation]() mutable {
    future.wait();
    cancellation.cancel();
  });
  const auto start = Clock::now();
  std::string output;
  const auto result = ChildProcess::run(
      options,
      [&](OutputStream, std::string_view chunk) {
        output += chunk;
        if (std::exchange(isFirstChunk, false)) started.set_value();
      },
      cancellation);
  EXPECT_LT(Clock::now() - start, kHangBound);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(output, "start\n");
  EXPECT_TRUE(isReaped(result.processId));
  EXPECT_TRUE(waitUntilGone(-result.processId));
}

TEST(ChildProcess, AlreadyCancelledSignalStartsNothing) {
  const TemporaryDirectory directory;
  const auto marker = directory.path() / "marker";
  CancellationSignal cancellation;
  cancellation.cancel();
  bool isCalled = false;
  const auto result = ChildProcess::run(
      shellCommand("touch '" + marker.string() + "'; echo hi"),
      [&](OutputStream, std::string_view) { isCalled = true; }, cancellation);
  ChildProcessResult expected;
  expected.cancelled = true;
  EXPECT_EQ(result, expected);
  EXPECT_FALSE(isCalled);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ChildProcess, ThrowingHandlerKillsTheCommandAndReapsTheShell) {
  CancellationSignal cancellation;
  int shellId = 0;
  const auto start = Clock::now();
  EXPECT_THROW(ChildProcess::run(
                   shellCommand("echo $$; sleep 1000"),
                   [&](OutputStream, std::string_view chunk) {
                     shellId = std::stoi(std::string(chunk));
                     throw std::runtime_error("handler failed");
                   },
                   cancellation),
               std::runtime_error);
  EXPECT_LT(Clock::now() - start, kHangBound);
  ASSERT_GT(shellId, 0);
  EXPECT_TRUE(isReaped(shellId));
  EXPECT_TRUE(waitUntilGone(-shellId));
}

}  // namespace
}  // namespace brivel::platform
