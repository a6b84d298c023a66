// The bubblewrap sandbox that stays up for a session: commands reach it intact, run at once,
// hold nothing that could undo the confinement, and a sandbox that dies is replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "agent/env/command_bounds.hpp"
#include "agent/env/command_confinement.hpp"
#include "agent/env/confined_test_directory.hpp"
#include "agent/env/linux/bubblewrap_sandbox.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/env/user_scope_site.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/process/child_process_error.hpp"
#include "support/answer_bound.hpp"
#include "support/doubling_time_limit.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

std::string readText(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// This process's descendants running the sandbox launcher (bubblewrap runs it from its open
// file), so other test programs' sandboxes are never touched.
std::vector<pid_t> launchersOfThisProcess() {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = readText(entry.path() / "stat");
    const auto afterName = stat.rfind(')');
    if (afterName == std::string::npos) continue;
    std::istringstream fields(stat.substr(afterName + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    parents[std::stoi(name)] = parent;
  }
  std::vector<pid_t> launchers;
  for (const auto& [process, parent] : parents) {
    if (!readText("/proc/" + std::to_string(process) + "/cmdline").starts_with("/proc/self/fd/")) {
      continue;
    }
    for (pid_t ancestor = parent; ancestor > 1; ancestor = parents[ancestor]) {
      if (ancestor == ::getpid()) {
        launchers.push_back(process);
        break;
      }
    }
  }
  return launchers;
}

class BubblewrapSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!isConfinementAvailable(ConfinementMechanism::bubblewrap)) {
      GTEST_SKIP() << "bubblewrap is not available on this machine";
    }
    directories_.emplace();
    if (!directories_->isUsable()) GTEST_SKIP() << directories_->unusableReason();
    env_ = directories_->environment(ConfinementMechanism::bubblewrap);
  }

  std::optional<ConfinedTestDirectories> directories_;
  std::shared_ptr<PosixExecutionEnv> env_;
};

TEST_F(BubblewrapSandboxTest, CommandEnvironmentAndDirectoryArriveUnchanged) {
  fs::create_directory(directories_->workspace() + "/sub dir");
  ExecutionEnvExecOptions options;
  options.workingDir = directories_->workspace() + "/sub dir";
  options.env = std::map<std::string, std::string>{
      {"SPACED", "a  b"}, {"LINES", "one\ntwo"}, {"EMPTY", ""}, {"EQUALS", "x=y=z"}};
  const auto result = env_->exec(
      "printf '%s|%s|%s|[%s]|%s|' \"$SPACED\" \"$LINES\" \"$EQUALS\" \"$EMPTY\" \"$(pwd)\"; "
      "printf '%s' \"${EMPTY+set}\"",
      options, nullptr);
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput,
            "a  b|one\ntwo|x=y=z|[]|" + directories_->workspace() + "/sub dir|set");
  EXPECT_EQ(result.confinement, "bubblewrap");
}

TEST_F(BubblewrapSandboxTest, CommandsHoldNoCapabilityAndLeadTheirOwnProcessNamespace) {
  const auto result = env_->exec(
      "grep -E '^Cap(Inh|Prm|Eff|Bnd|Amb):' /proc/self/status | tr -s '\\t' ' '; echo $$", {},
      nullptr);
  EXPECT_EQ(result.standardOutput,
            "CapInh: 0000000000000000\nCapPrm: 0000000000000000\nCapEff: 0000000000000000\n"
            "CapBnd: 0000000000000000\nCapAmb: 0000000000000000\n1\n");
}

TEST_F(BubblewrapSandboxTest, StartFailuresAreReportedAsErrors) {
  const struct {
    std::string name;
    std::string workingDirectory;
    std::string expected;
  } cases[] = {
      {"missing working directory", directories_->workspace() + "/missing",
       "The working directory"},
      {"working directory that is a file", directories_->workspace() + "/file",
       "The working directory"},
  };
  std::ofstream(directories_->workspace() + "/file") << "x";
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ExecutionEnvExecOptions options;
    options.workingDir = testCase.workingDirectory;
    try {
      static_cast<void>(env_->exec("true", options, nullptr));
      ADD_FAILURE() << "the command ran";
    } catch (const AgentError& error) {
      EXPECT_NE(std::string(error.what()).find(testCase.expected), std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(env_->exec("true", {}, nullptr).exitCode, 0) << "the sandbox did not stay usable";
}

TEST_F(BubblewrapSandboxTest, StoppedCommandEndsWithEverythingItStarted) {
  // The marker is put together by the outer shell, so only the detached shell's command line
  // and then its sleep's hold it.
  const auto number = std::to_string(::getpid());
  // The check means something only when the detached shell ran before the time-out, which its
  // line shows.
  ProcessResult result;
  const bool isInTime = test_support::withDoublingTimeLimit(300ms, [&](milliseconds limit) {
    ExecutionEnvExecOptions options;
    options.timeoutMs = limit.count();
    result = env_->exec("setsid sh -c 'echo started; exec sleep 3598.'" + number + " & sleep 3600",
                        options, nullptr);
    EXPECT_TRUE(result.timedOut);
    return result.standardOutput == "started\n";
  });
  ASSERT_TRUE(isInTime);
  EXPECT_EQ(result.exitCode, 128 + SIGKILL);
  const auto isLeftRunning = [&] {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      if (readText(entry.path() / "cmdline").find("3598." + number) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(test_support::eventually([&] { return !isLeftRunning(); }));
}

TEST_F(BubblewrapSandboxTest, DeadSandboxFailsTheCommandInFlightAndIsReplaced) {
  const auto marker = fs::path(directories_->workspace()) / "started";
  auto inFlight = std::async(std::launch::async, [&] {
    return env_->exec("touch started; sleep 60", {}, nullptr);
  });
  ASSERT_TRUE(test_support::eventually([&] { return fs::exists(marker); }));
  const auto launchers = launchersOfThisProcess();
  ASSERT_EQ(launchers.size(), 1U);
  ::kill(launchers.front(), SIGKILL);
  try {
    static_cast<void>(inFlight.get());
    ADD_FAILURE() << "the command in flight seemed to end normally";
  } catch (const AgentError& error) {
    EXPECT_NE(std::string(error.what()).find("sandbox"), std::string::npos) << error.what();
  }
  const auto next = env_->exec("echo again", {}, nullptr);
  EXPECT_EQ(next.exitCode, 0) << next.standardError;
  EXPECT_EQ(next.standardOutput, "again\n");
}

// Commands of one session run in the same sandbox at once: each waits for the other's file,
// which only works if neither waits for the other to end.
TEST(BubblewrapSandboxThreads, CommandsOfOneSessionRunAtOnce) {
  if (!isConfinementAvailable(ConfinementMechanism::bubblewrap)) {
    GTEST_SKIP() << "bubblewrap is not available on this machine";
  }
  ConfinedTestDirectories directories;
  if (!directories.isUsable()) GTEST_SKIP() << directories.unusableReason();
  const auto env = directories.environment(ConfinementMechanism::bubblewrap);
  const auto waitFor = [&](const std::string& mine, const std::string& theirs) {
    return std::async(std::launch::async, [=] {
      return env->exec("touch " + mine + "; for i in $(seq 2000); do [ -e " + theirs +
                           " ] && exit 0; sleep 0.01; done; exit 1",
                       {}, nullptr);
    });
  };
  auto first = waitFor("a", "b");
  auto second = waitFor("b", "c");
  auto third = waitFor("c", "a");
  for (auto* result : {&first, &second, &third}) EXPECT_EQ(result->get().exitCode, 0);
}

// Where the user's systemd manager offers a scope, a fake systemd-run stands for the real one:
// it writes down its process id, and its arguments and its environment under that id, then
// runs what follows "--" in its own place, as the real one does once it has put itself in the
// scope. The fake cgroup lies in the workspace, so that a command can raise its counters as the
// kernel would.
class BubblewrapSandboxInUserScope : public BubblewrapSandboxTest {
 protected:
  static constexpr std::string_view kPassesOn =
      "while [ \"$#\" -gt 0 ] && [ \"$1\" != -- ]; do shift; done\nshift\nexec \"$@\"\n";
  static constexpr std::string_view kRefuses =
      "echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n";

  void SetUp() override {
    BubblewrapSandboxTest::SetUp();
    if (IsSkipped()) return;
    const auto outside = directories_->outside();
    fs::create_directories(outside + "/runtime/systemd");
    std::ofstream(outside + "/runtime/systemd/private");
    site_.systemdRun = outside + "/systemd-run";
    site_.runtimeDirectory = outside + "/runtime";
    site_.cgroupRoot = directories_->workspace() + "/cgroup";
    const auto user = std::to_string(::getuid());
    const auto manager =
        site_.cgroupRoot + "/user.slice/user-" + user + ".slice/user@" + user + ".service";
    fs::create_directories(manager);
    std::ofstream(manager + "/cgroup.controllers") << "cpu memory pids\n";
  }

  // The fake systemd-run, doing `body` after it has written itself down.
  void writeSystemdRun(std::string_view body) const {
    const auto record = directories_->outside();
    std::ofstream(site_.systemdRun) << "#!/bin/sh\necho $$ >> " << record << "/pids\n"
                                    << "printf '%s\\n' \"$@\" > " << record << "/arguments-$$\n"
                                    << "env > " << record << "/environment-$$\n"
                                    << body;
    fs::permissions(site_.systemdRun, fs::perms::owner_all);
  }

  [[nodiscard]] std::shared_ptr<PosixExecutionEnv> scopedEnvironment() const {
    auto settings = directories_->settings(ConfinementMechanism::bubblewrap);
    settings.commandBounds = kBounds;
    settings.userScopeSite = site_;
    return std::make_shared<PosixExecutionEnv>(directories_->workspace(), settings);
  }

  // Each time the fake ran, its process id.
  [[nodiscard]] std::vector<std::string> systemdRunStarts() const {
    std::istringstream lines(readText(directories_->outside() + "/pids"));
    std::vector<std::string> starts;
    for (std::string line; std::getline(lines, line);) starts.push_back(line);
    return starts;
  }

  // What the fake was given at `start`, one argument a line, and the environment it ran in.
  [[nodiscard]] std::string argumentsAt(const std::string& start) const {
    return readText(directories_->outside() + "/arguments-" + start);
  }
  [[nodiscard]] std::string environmentAt(const std::string& start) const {
    return readText(directories_->outside() + "/environment-" + start);
  }

  static constexpr CommandBounds kBounds{100, 1ULL << 30, 4ULL << 20, 3ULL << 30};
  UserScopeSite site_;
};

TEST_F(BubblewrapSandboxInUserScope, SandboxRunsInTheScopeWithItsBounds) {
  writeSystemdRun(kPassesOn);
  const auto env = scopedEnvironment();
  const auto result = env->exec("echo in", {}, nullptr);
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "in\n");
  const auto starts = systemdRunStarts();
  ASSERT_EQ(starts.size(), 1U);
  // What systemd-run became is the sandbox's bubblewrap, still running.
  const auto running = readText("/proc/" + starts.front() + "/cmdline");
  EXPECT_EQ(fs::path(running.substr(0, running.find('\0'))).filename(), "bwrap");
  const auto arguments = argumentsAt(starts.front());
  EXPECT_TRUE(arguments.starts_with(
      "--user\n--scope\n--quiet\n--collect\n--description=Brivel sandbox\n-p\n"
      "MemoryMax=3221225472\n-p\nMemorySwapMax=0\n-p\nTasksMax=100\n--\n/"))
      << arguments;
  // It gets what it needs to reach the user manager, and nothing else of the app's.
  const auto environment = environmentAt(starts.front());
  EXPECT_NE(environment.find("XDG_RUNTIME_DIR=" + site_.runtimeDirectory + "\n"),
            std::string::npos)
      << environment;
  EXPECT_EQ(environment.find("HOME="), std::string::npos) << environment;
  // The sandbox serves the next command: the scope is asked for once. (A sandbox whose makings
  // changed on disk is started anew: every folder it is made from is the test's own.)
  EXPECT_EQ(env->exec("echo again", {}, nullptr).standardOutput, "again\n");
  EXPECT_EQ(systemdRunStarts().size(), 1U);
}

TEST_F(BubblewrapSandboxInUserScope, RefusedScopeLeavesTheSandboxAsWithoutOne) {
  writeSystemdRun(kRefuses);
  const auto env = scopedEnvironment();
  const auto result = env->exec("echo in", {}, nullptr);
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "in\n");
  EXPECT_EQ(result.confinement, "bubblewrap");
  EXPECT_EQ(systemdRunStarts().size(), 1U);
  // A sandbox started again for the session does not ask a second time.
  const auto launchers = launchersOfThisProcess();
  ASSERT_EQ(launchers.size(), 1U);
  ::kill(launchers.front(), SIGKILL);
  EXPECT_TRUE(test_support::eventually([&] { return launchersOfThisProcess().empty(); }));
  const auto next = env->exec("echo again", {}, nullptr);
  EXPECT_EQ(next.standardOutput, "again\n") << next.standardError;
  EXPECT_EQ(systemdRunStarts().size(), 1U);
}

TEST_F(BubblewrapSandboxInUserScope, NoticeWhenTheCgroupCountedABoundWhileTheCommandRan) {
  // The fake moves nothing, so the sandbox stays in this test's own cgroup.
  const auto own = readText("/proc/self/cgroup");
  const auto unified = own.find("0::/");
  if (unified == std::string::npos) GTEST_SKIP() << "no unified cgroup line here";
  const auto path = own.substr(unified + 4, own.find('\n', unified) - unified - 4);
  const auto cgroup = site_.cgroupRoot + (path.empty() ? "" : "/" + path);
  fs::create_directories(cgroup);
  const auto processes = cgroup + "/pids.events";
  const auto memory = cgroup + "/memory.events";
  std::ofstream(processes) << "max 0\n";
  std::ofstream(memory) << "low 0\nhigh 0\nmax 0\noom 0\noom_kill 0\n";
  writeSystemdRun(kPassesOn);
  const auto env = scopedEnvironment();
  const struct {
    std::string name;
    std::string before;
    std::string command;
    std::string expected;
  } cases[] = {
      {"processes refused", "", "printf 'max 2\\n' > " + processes + "; exit 1",
       "2 process starts were refused"},
      {"a process killed at the memory bound", "",
       "printf 'max 7\\noom 1\\noom_kill 1\\n' > " + memory + "; exit 1",
       "bound of 3.0 GiB of memory"},
      {"a failure with the counters as they were", "", "exit 1", ""},
      {"counters that rose before the command", "max 9\n", "exit 1", ""},
      {"counters that rose under a command that succeeded", "",
       "printf 'max 12\\n' > " + processes, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.before.empty()) std::ofstream(processes) << c.before;
    const auto result = env->exec(c.command, {}, nullptr);
    const auto output = result.standardOutput + result.standardError;
    if (c.expected.empty()) {
      EXPECT_EQ(output.find("[sandbox]"), std::string::npos) << output;
      continue;
    }
    EXPECT_NE(output.find(c.expected), std::string::npos) << output;
  }
}

TEST(BubblewrapSandboxStart, ASandboxThatDoesNotComeUpSaysWhatBubblewrapSaid) {
  const std::string bubblewrap = "/usr/bin/bwrap";
  if (::access(bubblewrap.c_str(), X_OK) != 0) GTEST_SKIP() << "bubblewrap is not installed";
  try {
    // bubblewrap refuses the option before it would run the program, so any file will do.
    BubblewrapSandbox sandbox({bubblewrap, "--no-such-option"}, "/bin/true", {}, "filter",
                              BubblewrapSandbox::Bounds{});
    FAIL() << "the sandbox came up";
  } catch (const platform::ChildProcessError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("starting the sandbox (bwrap: "), std::string::npos) << text;
    EXPECT_NE(text.find("no-such-option"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace brivel::agent
