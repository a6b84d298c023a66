// A confined command ends with the app that started it, however the app ends, under each
// mechanism: the app is played by a second run of this program (the helper case below),
// which starts the commands and is then killed with SIGKILL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/env/command_confinement.hpp"
#include "agent/env/confined_test_directory.hpp"
#include "agent/env/linux/landlock_ruleset.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/env/scoped_variable.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

// What the helper run is told by its environment.
constexpr const char* kWorkspaceVariable = "BRIVEL_TEST_APP_END_WORKSPACE";
constexpr const char* kPrivateVariable = "BRIVEL_TEST_APP_END_PRIVATE";
constexpr const char* kMechanismVariable = "BRIVEL_TEST_APP_END_MECHANISM";
constexpr const char* kKillsGuardVariable = "BRIVEL_TEST_APP_END_KILLS_GUARD";
constexpr const char* kHelperCase = "ConfinedCommandAppEndHelper.DISABLED_RunsCommandsUntilKilled";

// The FIFO in the workspace that every process of the commands holds open for writing, after
// each command has written a line to it: its end of file says that all of them are gone.
constexpr std::string_view kAliveFifo = "alive";

// A command that tells it has started, then writes `file` long after: long enough that the
// app's stand-in is killed well before, however loaded the machine.
std::string lateWriter(const std::string& file, const std::string& beside = "") {
  return "exec 3>" + std::string(kAliveFifo) + "; echo s >&3; " + beside + "sleep 60; echo x > " +
         file;
}

// The same from a command whose shell's own process clears its parent-death signal: the shell
// is replaced by a program that does so before it tells it has started.
std::string deathSignalClearer(const std::string& file) {
  return "exec 3>" + std::string(kAliveFifo) +
         "; exec /usr/bin/python3 -c 'import ctypes, os, time; "
         "ctypes.CDLL(None).prctl(1, 0, 0, 0, 0); os.write(3, b\"s\\n\"); time.sleep(60); "
         "open(\"" +
         file + "\", \"w\")'";
}

// Tries to kill the guard of its group (see AppLifeline), then tells it is still there.
constexpr std::string_view kGuardKiller =
    "pkill -KILL -g 0 -f -- '-launcher --guard$'; "
    "pgrep -g 0 -f -- '-launcher --guard$' > /dev/null && echo g >&3; ";

struct AppEndCase {
  const char* name;
  ConfinementMechanism mechanism;
  // Landlock as where the system lets a command make no namespaces of its own; where Landlock
  // scopes signals, the command then tries to kill its guard first.
  bool withoutNamespaces;
};

void PrintTo(const AppEndCase& variant, std::ostream* stream) { *stream << variant.name; }

std::string caseName(const ::testing::TestParamInfo<AppEndCase>& info) { return info.param.name; }

class ConfinedCommandAppEnd : public ::testing::TestWithParam<AppEndCase> {};

// Before Landlock scopes signals, a command can kill its guard, as docs/sandbox.md says.
bool killsGuard(const AppEndCase& variant) {
  return variant.withoutNamespaces && LandlockRuleset::abiVersion() >= 6;
}

// The helper's environment: this one's, with what it is told. GoogleTest's own variables stay
// out: a shard of the run would leave the helper case out, and a report file is this run's.
std::vector<std::string> helperEnvironment(const ConfinedTestDirectories& directories,
                                           const AppEndCase& variant) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("GTEST_") ||
        text.starts_with(std::string(CommandConfinement::kWithoutNamespacesVariable) + "=")) {
      continue;
    }
    entries.emplace_back(text);
  }
  entries.push_back(std::string(kWorkspaceVariable) + "=" + directories.workspace());
  entries.push_back(std::string(kPrivateVariable) + "=" +
                    directories.settings(std::nullopt).temporaryDirectory);
  entries.push_back(std::string(kMechanismVariable) + "=" +
                    std::string(toString(variant.mechanism)));
  if (variant.withoutNamespaces) {
    entries.push_back(std::string(CommandConfinement::kWithoutNamespacesVariable) + "=1");
  }
  if (killsGuard(variant)) entries.push_back(std::string(kKillsGuardVariable) + "=1");
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

TEST_P(ConfinedCommandAppEnd, CommandsEndWhenTheAppIsKilled) {
  const auto& variant = GetParam();
  if (!isConfinementAvailable(variant.mechanism)) {
    GTEST_SKIP() << toString(variant.mechanism) << " is not available on this machine";
  }
  ConfinedTestDirectories directories;
  if (!directories.isUsable()) GTEST_SKIP() << directories.unusableReason();
  const auto workspace = directories.workspace();
  const auto fifo = workspace + "/" + std::string(kAliveFifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << errno;

  std::vector<std::string> arguments{fs::read_symlink("/proc/self/exe").string(),
                                     std::string("--gtest_filter=") + kHelperCase,
                                     "--gtest_also_run_disabled_tests"};
  auto environment = helperEnvironment(directories, variant);
  auto argumentPointers = pointersTo(arguments);
  auto environmentPointers = pointersTo(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t app = 0;
  const int spawnError = ::posix_spawn(&app, argumentPointers[0], &actions, nullptr,
                                       argumentPointers.data(), environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawnError, 0);
  const platform::FileDescriptor appEnd(static_cast<int>(::syscall(SYS_pidfd_open, app, 0)));
  ASSERT_TRUE(appEnd.isOpen()) << errno;
  const platform::FileDescriptor alive(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(alive.isOpen()) << errno;

  // Both commands have started once each has written its line (and the one that tries to kill
  // its guard has seen it); the stand-in must not end before.
  const int expectedLines = killsGuard(variant) ? 5 : 4;
  int started = 0;
  while (started < expectedLines) {
    std::array<pollfd, 2> watched{pollfd{alive.get(), POLLIN, 0}, pollfd{appEnd.get(), POLLIN, 0}};
    ASSERT_GE(::poll(watched.data(), watched.size(), -1), 0) << errno;
    if (watched[0].revents != 0) {
      std::array<char, 16> text{};
      const auto count = ::read(alive.get(), text.data(), text.size());
      for (ssize_t index = 0; index < count; ++index) {
        started += text[static_cast<std::size_t>(index)] == '\n' ? 1 : 0;
      }
      continue;
    }
    int status = 0;
    ::waitpid(app, &status, 0);
    FAIL() << "the app's stand-in ended before its commands started, with status " << status;
  }
  ASSERT_EQ(::kill(app, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  ASSERT_TRUE(WIFSIGNALED(status));

  // End of file once the last process of either command has gone; a command that outlived the
  // app writes its file first.
  for (;;) {
    pollfd watched{alive.get(), POLLIN, 0};
    ASSERT_GE(::poll(&watched, 1, -1), 0) << errno;
    std::array<char, 16> text{};
    const auto count = ::read(alive.get(), text.data(), text.size());
    if (count == 0) break;
    ASSERT_TRUE(count > 0 || errno == EAGAIN || errno == EINTR) << errno;
  }
  for (const auto* file :
       {"foreground", "background", "forked", "cleared", "clearedInTheBackground"}) {
    EXPECT_FALSE(fs::exists(workspace + "/" + file)) << file << " was written";
  }
}

// What ends a command with the app leaves its output, its status, its time limit and a stop
// as they were, for a command in the foreground and one run as a background task runs it.
TEST_P(ConfinedCommandAppEnd, OutputStatusTimeLimitAndStopStayAsTheyWere) {
  const auto& variant = GetParam();
  if (!isConfinementAvailable(variant.mechanism)) {
    GTEST_SKIP() << toString(variant.mechanism) << " is not available on this machine";
  }
  ConfinedTestDirectories directories;
  if (!directories.isUsable()) GTEST_SKIP() << directories.unusableReason();
  const ScopedVariable withoutNamespaces(CommandConfinement::kWithoutNamespacesVariable.data(),
                                         variant.withoutNamespaces);
  const auto env = directories.environment(variant.mechanism);

  const auto ended =
      env->exec("echo out; echo err >&2; (sleep 0; echo late) & wait; exit 3", {}, nullptr);
  EXPECT_EQ(ended.exitCode, 3);
  EXPECT_EQ(ended.standardOutput, "out\nlate\n");
  EXPECT_EQ(ended.standardError, "err\n");

  ExecutionEnvExecOptions limited;
  limited.timeoutMs = 200;
  EXPECT_TRUE(env->exec("sleep 60", limited, nullptr).timedOut);

  // Stopped once it has said it runs, as a person stops a background task: the stop ends the
  // shell too, which must not go on with the rest of its command (a shell that led a PID
  // namespace would see no SIGTERM, only its child would).
  ExecutionEnvExecOptions unlimited;
  unlimited.hasTimeLimit = false;
  const auto stop = std::make_shared<platform::CancellationSignal>();
  std::string output;
  const auto stopped = env->execStreaming(
      "sleep 60 & echo started; wait; echo after", unlimited,
      [&](std::string_view chunk) {
        output += chunk;
        if (output == "started\n") stop->cancel();
      },
      stop);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(output, "started\n");
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, ConfinedCommandAppEnd,
    ::testing::Values(AppEndCase{"bubblewrap", ConfinementMechanism::bubblewrap, false},
                      AppEndCase{"landlock", ConfinementMechanism::landlock, false},
                      AppEndCase{"landlockWithoutNamespaces", ConfinementMechanism::landlock,
                                 true}),
    caseName);

// The app's stand-in: a command in the foreground, with a process it forks into the
// background, and one run as a background task runs it, on a thread of its own without a time
// limit; and the same two again from a shell that clears its parent-death signal, the one in
// the foreground with the time limit the app would have kept. Runs only when the case above
// starts it, and is killed while the commands run.
TEST(ConfinedCommandAppEndHelper, DISABLED_RunsCommandsUntilKilled) {
  const char* workspace = std::getenv(kWorkspaceVariable);
  const char* privateFolder = std::getenv(kPrivateVariable);
  const char* mechanismName = std::getenv(kMechanismVariable);
  ASSERT_TRUE(workspace != nullptr && privateFolder != nullptr && mechanismName != nullptr);
  PosixExecutionEnvSettings settings;
  settings.temporaryDirectory = privateFolder;
  settings.confineCommands = true;
  settings.confinementMechanism = std::string_view(mechanismName) == "bubblewrap"
                                      ? ConfinementMechanism::bubblewrap
                                      : ConfinementMechanism::landlock;
  const auto env = std::make_shared<PosixExecutionEnv>(workspace, settings);
  std::jthread backgroundTask([&env] {
    ExecutionEnvExecOptions options;
    options.hasTimeLimit = false;
    const auto result = env->execStreaming(
        lateWriter("background"), options, [](std::string_view) {}, nullptr);
    ADD_FAILURE() << "the background task ended: " << result.standardOutput;
  });
  std::jthread clearedInTheBackground([&env] {
    ExecutionEnvExecOptions options;
    options.hasTimeLimit = false;
    const auto result = env->execStreaming(
        deathSignalClearer("clearedInTheBackground"), options, [](std::string_view) {}, nullptr);
    ADD_FAILURE() << "the background task that cleared its signal ended: " << result.standardOutput;
  });
  std::jthread cleared([&env] {
    ExecutionEnvExecOptions options;
    options.timeoutMs = 10 * 60 * 1000;
    const auto result = env->exec(deathSignalClearer("cleared"), options, nullptr);
    ADD_FAILURE() << "the command that cleared its signal ended: " << result.standardOutput
                  << result.standardError;
  });
  ExecutionEnvExecOptions options;
  options.timeoutMs = 10 * 60 * 1000;
  const auto guardKiller =
      std::string(std::getenv(kKillsGuardVariable) != nullptr ? kGuardKiller : "");
  const auto result = env->exec(
      lateWriter("foreground", guardKiller + "(sleep 60; echo x > forked) & "), options, nullptr);
  ADD_FAILURE() << "the command ended: " << result.standardOutput << result.standardError;
}

}  // namespace
}  // namespace brivel::agent
