/*
 * Exercises command execution on a POSIX system with real shells: exit codes, separate and merged
 * output, time limits, cancellation, and what happens when output outgrows the memory set aside
 * for it. The fixture owns a fresh directory, fixes SHELL to /bin/sh and builds one environment on
 * top of both, while tests about output bounds build their own with narrower settings. Tests that
 * depend on timing repeat the run with a growing limit until the command got far enough, and then
 * check the last result. Process ids printed by the commands are used afterwards to confirm that
 * nothing of the group is still alive.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/env/execution_env_test_support.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/unicode_text.hpp"
#include "support/doubling_time_limit.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Only catches a hang: a shell on a loaded machine starts and is stopped long before it, and the
// commands below would run far longer if not stopped. How fast a stop is belongs in the
// benchmarks.
constexpr auto kHangBound = test_support::kAnswerBound;

// Sets SHELL for one test and puts the previous value back.
class ShellVariable {
 public:
  explicit ShellVariable(const char* value) {
    // Copied into a string at once, because the setenv below may invalidate the pointer that
    // getenv returned.
    if (const char* previous = std::getenv("SHELL")) previous_ = previous;
    ::setenv("SHELL", value, 1);
  }
  ~ShellVariable() {
    // An unset variable is not the same as an empty one, so a SHELL that was absent is removed
    // again instead of being set to "".
    if (previous_) {
      ::setenv("SHELL", previous_->c_str(), 1);
    } else {
      ::unsetenv("SHELL");
    }
  }

 private:
  std::optional<std::string> previous_;
};

class PosixExecutionEnvExec : public ::testing::Test {
 protected:
  // Relies on the order of the members: settings() reads directory_, so directory_ has to be
  // declared, and thus constructed, before env_.
  PosixExecutionEnvExec() : env_(directory_.path(), settings()) {}

  PosixExecutionEnvSettings settings(std::size_t maxRetainedOutputBytes = 1024 * 1024) const {
    PosixExecutionEnvSettings result;
    // Names a folder inside the test directory, so spilled output is removed together with it.
    result.temporaryDirectory = directory_ / "private";
    result.maxRetainedOutputBytes = maxRetainedOutputBytes;
    return result;
  }

  // Runs `command` streaming, gathering the chunks.
  ProcessResult stream(const std::string& command, std::vector<std::string>& chunks,
                       ExecutionEnvExecOptions options = {}) const {
    return env_.execStreaming(
        command, options, [&](std::string_view chunk) { chunks.emplace_back(chunk); }, nullptr);
  }

  TestDirectory directory_;
  // Pins the shell so that results do not depend on the login shell of whoever runs the tests.
  ShellVariable shell_{"/bin/sh"};
  PosixExecutionEnv env_;
};

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST_F(PosixExecutionEnvExec, ReportsExitCodesAndKeepsStreamsApart) {
  // A shell ended by a signal is reported as 128 plus the signal's number, as shells do
  // themselves: TERM is 15 and gives 143, KILL is 9 and gives 137.
  const struct {
    const char* command;
    int32_t exitCode;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + 15},
      {"kill -KILL $$", 128 + 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = env_.exec(c.command, {}, nullptr);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_FALSE(result.timedOut || result.cancelled || result.truncated);
  }

  const auto result = env_.exec("echo out; echo err >&2; printf 'a\\377b'", {}, nullptr);
  // The lone byte 0xFF is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD. The
  // literal is split before "b" because a hex escape would otherwise take that letter as another
  // digit.
  EXPECT_EQ(result.standardOutput,
            "out\na\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(result.standardError, "err\n");
  EXPECT_FALSE(result.fullOutputPath.has_value());
}

TEST_F(PosixExecutionEnvExec, RunsInTheDirectoryWithOverridesAndEmptyInput) {
  fs::create_directory(directory_ / "work");
  ExecutionEnvExecOptions options;
  options.env = std::map<std::string, std::string>{{"BRIVEL_ENV_TEST", "a b"}};
  options.standardInput = "never read";
  // The closing cat prints whatever arrives on standard input. The expected text ends right after
  // the shell's name, so the input must be empty although the options carry some.
  auto result =
      env_.exec("printf '%s|%s|%s|' \"$BRIVEL_ENV_TEST\" \"$PWD\" \"$0\"; cat", options, nullptr);
  EXPECT_EQ(result.standardOutput,
            "a b|" + fs::canonical(directory_.path()).string() + "|/bin/sh|");

  // An explicit working directory takes the place of the environment's own for this one call.
  options.workingDir = directory_ / "work";
  result = env_.exec("pwd", options, nullptr);
  EXPECT_EQ(result.standardOutput, fs::canonical(directory_ / "work").string() + "\n");
}

TEST_F(PosixExecutionEnvExec, EmptyShellVariableFallsBackToBinSh) {
  // Sits on top of the fixture's variable and is destroyed before it, so /bin/sh is back in place
  // when the fixture restores the outer value.
  const ShellVariable empty("");
  EXPECT_EQ(env_.exec("printf %s \"$0\"", {}, nullptr).standardOutput, "/bin/sh");
}

TEST_F(PosixExecutionEnvExec, CommandThatCannotStartThrowsWithoutTheCommand) {
  // env_ was built while SHELL was still /bin/sh, so this test also depends on the variable being
  // read when the command runs.
  const ShellVariable missing("/no/such/shell");
  try {
    (void)env_.exec("echo secret-token-123", {}, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const AgentError& error) {
    // Asserted rather than expected, since the next line dereferences the failure that belongs to
    // this kind.
    ASSERT_EQ(error.kind(), AgentError::Kind::network);
    EXPECT_EQ(error.getIf<NetworkFailure>()->kind(), NetworkFailure::Kind::unknown);
    const std::string text = error.what();
    EXPECT_NE(text.find("spawn: "), std::string::npos) << text;
    // The command may hold secrets and error texts travel far, so the message names the failed
    // step but must not quote the command.
    EXPECT_EQ(text.find("secret-token-123"), std::string::npos) << text;
  }
}

// A chunk ends at a line feed or at 4096 bytes, whichever comes first. 4095 bytes and their line
// feed make exactly 4096 and stay whole; 5000 bytes and a line feed split into 4096 and 904 plus
// the line feed.
TEST_F(PosixExecutionEnvExec, StreamsChunksAtLineFeedsAndTheSizeLimit) {
  const std::string line5000(5000, 'x');
  const struct {
    const char* name;
    std::string command;
    std::vector<std::string> chunks;
  } cases[] = {
      {"two lines", "printf 'a\\nb\\n'", {"a\n", "b\n"}},
      {"last line without a line feed", "printf 'a\\nb'", {"a\n", "b"}},
      {"standard error is merged", "echo err >&2", {"err\n"}},
      {"both streams in the order written", "echo 1; echo 2 >&2; echo 3", {"1\n", "2\n", "3\n"}},
      {"nothing", "true", {}},
      {"line of 4095 bytes and its line feed",
       "head -c 4095 /dev/zero | tr '\\0' x; echo",
       {std::string(4095, 'x') + "\n"}},
      {"line of 5000 bytes",
       "head -c 5000 /dev/zero | tr '\\0' x; echo",
       {std::string(4096, 'x'), std::string(904, 'x') + "\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> chunks;
    const auto result = stream(c.command, chunks);
    EXPECT_EQ(chunks, c.chunks);
    // The chunks joined together must equal the final text, so a caller that streams sees the same
    // output as one that waits.
    std::string joined;
    for (const auto& chunk : c.chunks) joined += chunk;
    EXPECT_EQ(result.standardOutput, joined);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitCode, 0);
  }
}

// After 4095 bytes of "x", the two bytes of the last character are bytes 4096 and 4097, so a plain
// cut at 4096 would split it. Both chunks must be valid UTF-8 by themselves.
TEST_F(PosixExecutionEnvExec, MultiByteCharacterAtTheSizeLimitSurvives) {
  std::vector<std::string> chunks;
  const auto result = stream("head -c 4095 /dev/zero | tr '\\0' x; printf '\\303\\251\\n'", chunks);
  const auto expected = std::string(4095, 'x') + "\xC3\xA9\n";
  EXPECT_EQ(result.standardOutput, expected);
  ASSERT_EQ(chunks.size(), 2u);
  for (const auto& chunk : chunks) EXPECT_TRUE(platform::isValidUtf8(chunk));
}

TEST_F(PosixExecutionEnvExec, TimeOutStopsTheWholeGroupAndLeavesNothingBehind) {
  int groupId = 0;
  int backgroundId = 0;
  // The ids show only when the shell printed them before the limit ran out.
  const bool isInTime = test_support::withDoublingTimeLimit(1000ms, [&](milliseconds limit) {
    ExecutionEnvExecOptions options;
    options.timeoutMs = limit.count();
    const auto start = Clock::now();
    // The background sleep would outlive a stop that reached the shell alone. $$ is the shell's
    // id, which also serves as the id of the group, and $! is the id of the sleep.
    const auto result = env_.exec("sleep 3600 & echo $$ $!", options, nullptr);
    EXPECT_LT(Clock::now() - start, limit + kHangBound);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.cancelled);
    std::istringstream ids(result.standardOutput);
    ids >> groupId >> backgroundId;
    // Ids that were never printed leave the zeros in place, and false then tells the helper that
    // the limit was too short to judge by.
    return groupId > 0 && backgroundId > 0;
  });
  ASSERT_TRUE(isInTime);
  EXPECT_TRUE(waitUntilGone(backgroundId));
  // A negative id asks about the whole process group, so this catches members whose own ids were
  // not printed.
  EXPECT_TRUE(waitUntilGone(-groupId));
}

// An absent, zero or negative request gets the default, a request above the maximum is cut down to
// it, and one in between is kept as it is.
TEST_F(PosixExecutionEnvExec, TimeOutsFromOutsideAreBroughtIntoRange) {
  const struct {
    std::optional<int64_t> requested;
    int64_t effective;
  } cases[] = {
      {std::nullopt, PosixExecutionEnv::kDefaultTimeoutMs},
      {0, PosixExecutionEnv::kDefaultTimeoutMs},
      {-1, PosixExecutionEnv::kDefaultTimeoutMs},
      {INT64_MIN, PosixExecutionEnv::kDefaultTimeoutMs},
      {1, 1},
      {120'000, 120'000},
      {PosixExecutionEnv::kMaxTimeoutMs + 1, PosixExecutionEnv::kMaxTimeoutMs},
      {INT64_MAX, PosixExecutionEnv::kMaxTimeoutMs},
  };
  for (const auto& c : cases) {
    // The -42 merely labels the row without a requested value in a failure message.
    SCOPED_TRACE(c.requested.value_or(-42));
    EXPECT_EQ(PosixExecutionEnv::effectiveTimeoutMs(c.requested), c.effective);
  }
  // Runs the extremes for real: a limit that expired at once or overflowed while the deadline was
  // computed would show up as a timeout or as missing output.
  for (const int64_t extreme : {INT64_MIN, int64_t{0}, INT64_MAX}) {
    SCOPED_TRACE(extreme);
    ExecutionEnvExecOptions options;
    options.timeoutMs = extreme;
    const auto result = env_.exec("echo ok", options, nullptr);
    EXPECT_EQ(result.standardOutput, "ok\n");
    EXPECT_FALSE(result.timedOut);
  }
}

// A command without a time limit outlasts what would otherwise be its limit; the caller stops
// it through the signal.
TEST_F(PosixExecutionEnvExec, CommandWithoutATimeLimitRunsUntilItExits) {
  ExecutionEnvExecOptions options;
  // One millisecond is far less than the 0.3 seconds the command sleeps, so applying the limit
  // despite hasTimeLimit would show as a timeout.
  options.timeoutMs = 1;
  options.hasTimeLimit = false;
  const auto result = env_.exec("sleep 0.3; echo done", options, nullptr);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "done\n");
}

TEST_F(PosixExecutionEnvExec, CancellationEndsTheCommandAndItsGroup) {
  auto cancellation = std::make_shared<platform::CancellationSignal>();
  std::promise<std::string> firstChunk;
  bool isFirst = true;
  // Cancelling waits for the first chunk, so the command is known to be running and its group id
  // has been printed before the signal is given.
  std::jthread canceller([future = firstChunk.get_future(), cancellation]() mutable {
    future.wait();
    cancellation->cancel();
  });
  ExecutionEnvExecOptions options;
  // Set very long so that cancellation, and not the time limit, is what ends the command.
  options.timeoutMs = std::chrono::milliseconds(test_support::kAnswerBound).count();
  const auto start = Clock::now();
  std::optional<ProcessResult> ran;
  // Caught here because an exception leaving the test would destroy the canceller first, and its
  // destructor joins a thread that would still be waiting for the promise.
  try {
    ran = env_.execStreaming(
        "echo $$; sleep 120; echo done", options,
        [&](std::string_view chunk) {
          // A promise accepts one value and throws on a second, so the flag is cleared in the same
          // step that reads it.
          if (std::exchange(isFirst, false)) firstChunk.set_value(std::string(chunk));
        },
        cancellation);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "the command's run threw: " << error.what();
  }
  // The canceller waits for a first chunk, which a run that threw never gave.
  if (isFirst) firstChunk.set_value("");
  canceller.join();
  ASSERT_TRUE(ran);
  const auto& result = *ran;
  EXPECT_LT(Clock::now() - start, kHangBound);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.standardOutput.find("done"), std::string::npos);
  // The output starts with the shell's id on a line of its own, and stoi stops at the line feed.
  const int groupId = std::stoi(result.standardOutput);
  EXPECT_TRUE(waitUntilGone(-groupId));
}

// With no process started there is no exit code, so exitCode stays empty instead of holding a
// made-up number; the missing marker file confirms that the command never ran.
TEST_F(PosixExecutionEnvExec, AlreadyCancelledStartsNothing) {
  auto cancellation = std::make_shared<platform::CancellationSignal>();
  cancellation->cancel();
  const auto marker = directory_ / "marker";
  bool isCalled = false;
  const auto result = env_.execStreaming(
      "touch '" + marker + "'", {}, [&](std::string_view) { isCalled = true; }, cancellation);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.exitCode.has_value());
  EXPECT_FALSE(isCalled);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PosixExecutionEnvExec, EndlessOutputStaysBoundedAndSpillsToAPrivateFile) {
  constexpr std::size_t kRetained = 64 * 1024;
  const PosixExecutionEnv env(directory_.path(), settings(kRetained));
  ProcessResult result;
  std::size_t streamedBytes = 0;
  // The output outgrows what is kept only when `yes` wrote enough before the limit ran out.
  const bool isPastTheBound = test_support::withDoublingTimeLimit(300ms, [&](milliseconds limit) {
    ExecutionEnvExecOptions options;
    options.timeoutMs = limit.count();
    // Reset for each attempt, so bytes from a shorter earlier run do not count towards the
    // threshold.
    streamedBytes = 0;
    const auto start = Clock::now();
    result = env.execStreaming(
        "yes", options, [&](std::string_view chunk) { streamedBytes += chunk.size(); }, nullptr);
    EXPECT_LT(Clock::now() - start, limit + kHangBound);
    EXPECT_TRUE(result.timedOut);
    return streamedBytes > kRetained;
  });
  ASSERT_TRUE(isPastTheBound);
  EXPECT_TRUE(result.truncated);
  EXPECT_LE(result.standardOutput.size(), kRetained);
  // What is kept begins with the start of the output, undamaged, and is not just a window over its
  // latest part.
  EXPECT_EQ(result.standardOutput.substr(0, 4), "y\ny\n");
  ASSERT_TRUE(result.fullOutputPath.has_value());
  EXPECT_FALSE(result.fullOutputError.has_value());
  EXPECT_EQ(fs::path(*result.fullOutputPath).parent_path(), directory_ / "private");
  struct stat status {};
  ASSERT_EQ(::stat(result.fullOutputPath->c_str(), &status), 0);
  // The output may contain anything the command printed, so the file must be readable and writable
  // by its owner alone. The mask 07777 also covers the special mode bits.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // The file keeps the whole output up to its own bound, and a bounded part beyond it.
  const auto fileSize = static_cast<std::size_t>(status.st_size);
  const auto fileBound = PosixExecutionEnvSettings().maxFullOutputBytes;
  // How much "yes" writes depends on the machine, so both outcomes are accepted: the exact size
  // below the file's bound, or at most a small surplus above it. The 1024 bytes leave room for the
  // notice placed between head and tail.
  if (streamedBytes <= fileBound) {
    EXPECT_EQ(fileSize, streamedBytes);
  } else {
    EXPECT_LT(fileSize, fileBound + 1024);
  }
}

TEST_F(PosixExecutionEnvExec, FullOutputFileKeepsTheHeadAndTailOfALongOutput) {
  auto narrow = settings(4096);
  narrow.maxFullOutputBytes = 64 * 1024;
  const PosixExecutionEnv env(directory_.path(), narrow);
  std::string whole;
  // Rebuilds what seq prints, so that the head, the tail and the dropped count can be checked byte
  // for byte.
  for (int line = 1; line <= 100'000; ++line) whole += std::to_string(line) + "\n";
  const auto result = env.exec("seq 1 100000", {}, nullptr);
  ASSERT_TRUE(result.truncated);
  ASSERT_TRUE(result.fullOutputPath.has_value());
  // Every line feed is either kept in the text or counted as dropped.
  EXPECT_EQ(result.droppedLineFeeds +
                std::count(result.standardOutput.begin(), result.standardOutput.end(), '\n'),
            100'000);

  const auto file = readFile(*result.fullOutputPath);
  const auto notice = file.find("\n[... ");
  ASSERT_NE(notice, std::string::npos);
  const auto noticeEnd = file.find(" ...]\n", notice);
  ASSERT_NE(noticeEnd, std::string::npos);
  const auto head = file.substr(0, notice);
  // The end marker " ...]" and its line feed are 6 bytes long, so the tail starts 6 bytes after
  // the position found.
  const auto tail = file.substr(noticeEnd + 6);
  // The bound of 64 KiB is shared evenly between the first and the last bytes. The notice comes on
  // top of it.
  EXPECT_EQ(head.size(), 32u * 1024);
  EXPECT_EQ(tail.size(), 32u * 1024);
  EXPECT_EQ(head, whole.substr(0, head.size()));
  EXPECT_EQ(tail, whole.substr(whole.size() - tail.size()));
  // The lines from 1 to 100000 take 588895 bytes; less the 65536 that are kept, the notice has to
  // report 523359.
  const auto dropped = whole.size() - head.size() - tail.size();
  EXPECT_EQ(file.substr(notice, noticeEnd + 6 - notice),
            "\n[... " + std::to_string(dropped) +
                " bytes of output left out here: this file keeps only the first and the last "
                "bytes of a long output ...]\n");
}

TEST_F(PosixExecutionEnvExec, FullOutputFileCutsItsHeadAndTailAtCharacters) {
  auto narrow = settings(16);
  // An odd bound gives the head the extra byte. Each part keeps 3 bytes, as a second character
  // would not fit, so 294 of the 300 bytes are reported as left out.
  narrow.maxFullOutputBytes = 9;
  const PosixExecutionEnv env(directory_.path(), narrow);
  // 100 three-byte characters: the head's 5 bytes and the tail's 4 each hold one whole one.
  const auto result = env.exec(
      "i=0; while [ $i -lt 100 ]; do printf '\\342\\202\\254'; i=$((i+1)); done", {}, nullptr);
  ASSERT_TRUE(result.fullOutputPath.has_value());
  EXPECT_EQ(readFile(*result.fullOutputPath),
            "\u20ac\n[... 294 bytes of output left out here: this file keeps only the first and "
            "the last bytes of a long output ...]\n\u20ac");
}

TEST_F(PosixExecutionEnvExec, LargeOutputKeepsItsEndAndTheWholeInTheFile) {
  constexpr std::size_t kRetained = 4096;
  const PosixExecutionEnv env(directory_.path(), settings(kRetained));
  // 3000 two-byte characters, cut by the bound at a character boundary.
  const auto result = env.exec(
      "i=0; while [ $i -lt 3000 ]; do printf '\\303\\251'; i=$((i+1)); done; echo; echo err >&2",
      {}, nullptr);
  EXPECT_TRUE(result.truncated);
  EXPECT_LE(result.standardOutput.size(), kRetained);
  EXPECT_TRUE(platform::isValidUtf8(result.standardOutput));
  // The text still ends with the line feed from echo, although 6001 bytes went to standard output
  // and at most 4096 are kept.
  EXPECT_EQ(result.standardOutput.back(), '\n');
  EXPECT_EQ(result.standardError, "err\n");
  ASSERT_TRUE(result.fullOutputPath.has_value());
  std::string expected;
  for (int index = 0; index < 3000; ++index) expected += "\xC3\xA9";
  // The file holds both streams merged in the order they were written, unlike the result, which
  // keeps standard error apart.
  EXPECT_EQ(readFile(*result.fullOutputPath), expected + "\nerr\n");
}

TEST_F(PosixExecutionEnvExec, SpillFailureIsReportedNotHidden) {
  // The settings come from a lambda called on the spot, because the environment is const and needs
  // them complete when it is constructed.
  const PosixExecutionEnv env(directory_.path(), [&] {
    auto unusable = settings(16);
    unusable.temporaryDirectory = directory_ / "file-in-the-way";
    return unusable;
  }());
  // A regular file stands where the temporary directory should be, so no output file can be
  // created beneath it.
  std::ofstream(directory_ / "file-in-the-way") << "x";
  const auto result = env.exec("head -c 100 /dev/zero | tr '\\0' x", {}, nullptr);
  EXPECT_TRUE(result.truncated);
  // The command itself still succeeds: its result keeps the 16 bytes allowed in memory, and the
  // failure to store the rest is reported beside it with the path that caused it.
  EXPECT_EQ(result.standardOutput, std::string(16, 'x'));
  EXPECT_FALSE(result.fullOutputPath.has_value());
  ASSERT_TRUE(result.fullOutputError.has_value());
  EXPECT_NE(result.fullOutputError->find("file-in-the-way"), std::string::npos);
}

TEST(PosixExecutionEnvThreads, CommandsRunConcurrentlyOnOneEnvironment) {
  const TestDirectory directory;
  PosixExecutionEnvSettings settings;
  settings.temporaryDirectory = directory / "private";
  const PosixExecutionEnv env(directory.path(), settings);
  // Declared after the environment so that it is destroyed first: a future from std::async waits
  // for its task, and the tasks hold a reference to env.
  std::vector<std::future<ProcessResult>> results;
  for (int index = 0; index < 4; ++index) {
    // The index is captured by value, as the loop changes it while earlier tasks may still be
    // running.
    results.push_back(std::async(std::launch::async, [&env, index] {
      return env.execStreaming(
          "echo " + std::to_string(index) + "; exit " + std::to_string(index), {},
          [](std::string_view) {}, nullptr);
    }));
  }
  for (int index = 0; index < 4; ++index) {
    // Each command prints and exits with its own index, so output or an exit code delivered to the
    // wrong caller would show up here.
    const auto result = results[static_cast<std::size_t>(index)].get();
    EXPECT_EQ(result.standardOutput, std::to_string(index) + "\n");
    EXPECT_EQ(result.exitCode, index);
  }
}

}  // namespace
}  // namespace brivel::agent
