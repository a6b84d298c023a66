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
#include <thread>
#include <vector>

#include "agent/env/command_confinement.hpp"
#include "agent/env/confined_test_directory.hpp"
#include "agent/env/linux/bubblewrap_sandbox.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/process/child_process_error.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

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

// Waits a bounded time for a file a command makes.
bool appears(const fs::path& path) {
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < giveUpAt) {
    if (fs::exists(path)) return true;
    std::this_thread::yield();
  }
  return fs::exists(path);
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
  // The marker is put together by the shell, so only the sleep's own command line holds it.
  const auto number = std::to_string(::getpid());
  ExecutionEnvExecOptions options;
  options.timeoutMs = 300;
  const auto result = env_->exec(
      "setsid sh -c 'exec sleep 3598.'" + number + " & sleep 60", options, nullptr);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.exitCode, 128 + SIGKILL);
  const auto isLeftRunning = [&] {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      if (readText(entry.path() / "cmdline").find("3598." + number) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (isLeftRunning() && std::chrono::steady_clock::now() < giveUpAt) std::this_thread::yield();
  EXPECT_FALSE(isLeftRunning());
}

TEST_F(BubblewrapSandboxTest, DeadSandboxFailsTheCommandInFlightAndIsReplaced) {
  const auto marker = fs::path(directories_->workspace()) / "started";
  auto inFlight = std::async(std::launch::async, [&] {
    return env_->exec("touch started; sleep 60", {}, nullptr);
  });
  ASSERT_TRUE(appears(marker));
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
