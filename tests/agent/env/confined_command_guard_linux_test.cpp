// The guard of a Landlock-confined command that has no PID namespace of its own (the sandbox
// launcher run with its guard option, see AppLifeline): it must be there to start, and once
// started it neither lets the command outlive the app nor kills a healthy command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "agent/env/command_confinement.hpp"
#include "agent/env/confined_test_directory.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/env/scoped_variable.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

// The state letter of process `pid` ('S' asleep, 'T' stopped, 'Z' ended), or none once it has
// gone; with its process group.
struct ProcessState {
  char state = 0;
  pid_t group = 0;
  std::string name;
};

std::optional<ProcessState> stateOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // "pid (name) state parent group ...", where the name may hold anything.
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) {
    return std::nullopt;
  }
  ProcessState state;
  state.name = line.substr(open + 1, close - open - 1);
  state.state = line[close + 2];
  const auto rest = std::string_view(line).substr(close + 4);
  const auto groupStart = rest.find(' ');
  if (groupStart == std::string_view::npos) return std::nullopt;
  const auto group = rest.substr(groupStart + 1);
  std::from_chars(group.data(), group.data() + group.size(), state.group);
  return state;
}

// The guard in the process group `group`: the only process there that runs the launcher.
std::optional<pid_t> guardIn(pid_t group) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = 0;
    const auto name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    const auto state = stateOf(pid);
    // The kernel keeps the first 15 bytes of the program's name.
    if (state && state->group == group && state->name.starts_with("brivel-sandbox-")) return pid;
  }
  return std::nullopt;
}

// Waits until process `pid` is in one of `states`, or has gone (true then). The state comes
// with the process's own next step, however long the machine takes to give it one.
bool waitForState(pid_t pid, std::string_view states) {
  for (;;) {
    const auto state = stateOf(pid);
    if (!state || state->state == 'Z') return true;
    if (states.find(state->state) != std::string_view::npos) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Lowers the open-file limit of the guard in the group `shell` leads below one, which makes
// every poll of its fail, then stops and continues it, which starts its wait anew; returns once
// it waits again, or has gone.
void disturbGuardOf(pid_t shell) {
  const auto guard = guardIn(shell);
  ASSERT_TRUE(guard) << "no guard in group " << shell;
  const rlimit noFiles{0, 0};
  ASSERT_EQ(::prlimit(*guard, RLIMIT_NOFILE, &noFiles, nullptr), 0) << errno;
  ASSERT_EQ(::kill(*guard, SIGSTOP), 0) << errno;
  ASSERT_FALSE(waitForState(*guard, "Tt")) << "the guard ended when stopped";
  ASSERT_EQ(::kill(*guard, SIGCONT), 0) << errno;
  waitForState(*guard, "SD");
}

// A guard whose wait fails for a while must not kill a healthy command: the command runs on to
// its end.
TEST(ConfinedCommandGuard, KeepsTheCommandThroughAnErrorOfItsWait) {
  if (!isConfinementAvailable(ConfinementMechanism::landlock)) {
    GTEST_SKIP() << "Landlock is not available on this machine";
  }
  ConfinedTestDirectories directories;
  if (!directories.isUsable()) GTEST_SKIP() << directories.unusableReason();
  const ScopedVariable withoutNamespaces(CommandConfinement::kWithoutNamespacesVariable.data(),
                                         true);
  const auto fifo = directories.workspace() + "/go";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << errno;
  // Held open for both reading and writing, so that neither the command's open nor the line
  // written to it waits for the other side, and the line waits there until it is read.
  const platform::FileDescriptor go(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(go.isOpen()) << errno;
  const auto env = directories.environment(ConfinementMechanism::landlock);

  ExecutionEnvExecOptions options;
  options.hasTimeLimit = false;
  std::string output;
  bool isDisturbed = false;
  const auto result = env->execStreaming(
      "echo $$; read -r line < go; echo \"$line\"", options,
      [&](std::string_view chunk) {
        output += chunk;
        if (isDisturbed || output.find('\n') == std::string::npos) return;
        isDisturbed = true;
        // The shell leads its own process group, which the guard joined.
        pid_t shell = 0;
        std::from_chars(output.data(), output.data() + output.find('\n'), shell);
        disturbGuardOf(shell);
        // The command goes on, whatever the guard did.
        EXPECT_EQ(::write(go.get(), "went on\n", 8), 8) << errno;
      },
      nullptr);
  EXPECT_TRUE(isDisturbed);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(output.ends_with("\nwent on\n")) << output;
}

// Where the launcher a command needs is missing, the command fails with a text that names it,
// rather than with a bare error of the step that could not run it: under bubblewrap, and under
// Landlock with a PID namespace of the command's own (which the launcher leads) or without one
// (where it guards the command).
TEST(ConfinedCommandGuard, AMissingLauncherFailsTheCommandNamingIt) {
  ConfinedTestDirectories directories;
  if (!directories.isUsable()) GTEST_SKIP() << directories.unusableReason();
  const auto missing = directories.outside() + "/nowhere/brivel-sandbox-launcher";
  const struct {
    const char* name;
    ConfinementMechanism mechanism;
    bool withoutNamespaces;
  } cases[] = {
      {"bubblewrap", ConfinementMechanism::bubblewrap, false},
      {"landlock", ConfinementMechanism::landlock, false},
      {"landlock without namespaces", ConfinementMechanism::landlock, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    if (!isConfinementAvailable(row.mechanism)) continue;
    const ScopedVariable withoutNamespaces(CommandConfinement::kWithoutNamespacesVariable.data(),
                                           row.withoutNamespaces);
    auto settings = directories.settings(row.mechanism);
    settings.sandboxLauncher = missing;
    const auto env = std::make_shared<PosixExecutionEnv>(directories.workspace(), settings);
    try {
      const auto result = env->exec("echo ran", {}, nullptr);
      ADD_FAILURE() << "the command ran: " << result.standardOutput;
    } catch (const AgentError& error) {
      const std::string text = error.what();
      EXPECT_NE(text.find("sandbox launcher"), std::string::npos) << text;
      EXPECT_NE(text.find(missing), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace brivel::agent
