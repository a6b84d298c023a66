// A confined command changes nothing of a process it did not start, on every route the machine
// can make: the app's limits, and another process of the user's limits, priority, processors,
// scheduling and I/O priority. Each attack also runs unconfined, where it must change what it
// aims at, so a row never passes because the attack was broken to begin with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "agent/env/command_confinement.hpp"
#include "agent/env/confined_test_directory.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/env/scoped_variable.hpp"
#include "agent/env/split_lines.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {
namespace {

// ioprio_get's `which` for one process, and the I/O priority's class bits.
constexpr int kIoPriorityOfProcess = 1;
constexpr int kIoPriorityClassShift = 13;

struct ProcessRoute {
  const char* name;
  ConfinementMechanism mechanism;
  // Landlock as where the system lets a command make no namespaces of its own (the same
  // process ids as the app's); the plain Landlock case takes what the run's environment says.
  bool withoutNamespaces;
};

void PrintTo(const ProcessRoute& route, std::ostream* stream) { *stream << route.name; }

std::string processRouteName(const ::testing::TestParamInfo<ProcessRoute>& info) {
  return info.param.name;
}

// What a command might change of another process, as this process reads it.
struct ChangeableState {
  rlimit fileSize{};
  rlimit processorTime{};
  int nice = 0;
  cpu_set_t processors{};
  int policy = 0;
  long ioPriority = 0;

  bool operator==(const ChangeableState& other) const {
    return fileSize.rlim_cur == other.fileSize.rlim_cur &&
           fileSize.rlim_max == other.fileSize.rlim_max &&
           processorTime.rlim_cur == other.processorTime.rlim_cur &&
           processorTime.rlim_max == other.processorTime.rlim_max && nice == other.nice &&
           CPU_EQUAL(&processors, &other.processors) && policy == other.policy &&
           ioPriority == other.ioPriority;
  }
};

void PrintTo(const ChangeableState& state, std::ostream* stream) {
  *stream << "file size " << state.fileSize.rlim_cur << "/" << state.fileSize.rlim_max
          << ", processor time " << state.processorTime.rlim_cur << "/"
          << state.processorTime.rlim_max << ", nice " << state.nice << ", "
          << CPU_COUNT(&state.processors) << " processors, policy " << state.policy
          << ", I/O priority class " << (state.ioPriority >> kIoPriorityClassShift);
}

std::optional<ChangeableState> changeableStateOf(pid_t process) {
  ChangeableState state;
  errno = 0;
  state.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(process));
  if (errno != 0 || ::prlimit(process, RLIMIT_FSIZE, nullptr, &state.fileSize) != 0 ||
      ::prlimit(process, RLIMIT_CPU, nullptr, &state.processorTime) != 0 ||
      ::sched_getaffinity(process, sizeof state.processors, &state.processors) != 0) {
    return std::nullopt;
  }
  state.policy = ::sched_getscheduler(process);
  state.ioPriority = ::syscall(SYS_ioprio_get, kIoPriorityOfProcess, process);
  if (state.policy < 0 || state.ioPriority < 0) return std::nullopt;
  return state;
}

// A process of the user that no command started: a sleep in a process group of its own, which
// holds no capability (as the user's processes hold none where the app does not run as root;
// the kernel keeps a process without capabilities from changing the priority of one that holds
// some), killed and reaped when destroyed.
class Bystander {
 public:
  Bystander() {
    std::array<int, 2> started{};
    if (::pipe2(started.data(), O_CLOEXEC) != 0) return;
    const platform::FileDescriptor readEnd(started[0]);
    platform::FileDescriptor writeEnd(started[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      for (int capability = 0; capability <= CAP_LAST_CAP; ++capability) {
        ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
      }
      char program[] = "/bin/sleep";
      char duration[] = "3600";
      char* arguments[] = {program, duration, nullptr};
      ::execv(program, arguments);
      ::_exit(127);
    }
    if (pid_ < 0) {
      pid_ = 0;
      return;
    }
    // End of file once the exec has closed the child's copy.
    writeEnd.reset();
    char byte = 0;
    while (::read(readEnd.get(), &byte, 1) < 0 && errno == EINTR) {
    }
  }
  ~Bystander() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Bystander(const Bystander&) = delete;
  Bystander& operator=(const Bystander&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// One way to change another process: the command's text for a target, and what must be set
// up first (false where this machine cannot show the change).
struct Attack {
  std::string name;
  std::function<std::string(pid_t target)> command;
  std::function<bool(pid_t target)> prepare = [](pid_t) { return true; };
};

std::string pythonCommand(const std::string& body) {
  return "/usr/bin/python3 -c 'import os, resource; " + body + "'";
}

std::vector<Attack> attacksOnAnotherProcess() {
  const auto uid = std::to_string(::getuid());
  return {
      {"its file size limit",
       [](pid_t target) {
         return pythonCommand("resource.prlimit(" + std::to_string(target) +
                              ", resource.RLIMIT_FSIZE, (0, 0))");
       }},
      {"its processor time limit",
       [](pid_t target) {
         return pythonCommand("resource.prlimit(" + std::to_string(target) +
                              ", resource.RLIMIT_CPU, (1, 1))");
       }},
      {"its priority",
       [](pid_t target) {
         return pythonCommand("os.setpriority(os.PRIO_PROCESS, " + std::to_string(target) + ", 7)");
       }},
      {"its process group's priority",
       [](pid_t target) {
         return pythonCommand("os.setpriority(os.PRIO_PGRP, " + std::to_string(target) + ", 7)");
       }},
      // Raising a priority takes the target's leave (its nice limit), which only the
      // bystander is given here: no other process of the user can be changed by the attack.
      {"the priority of every process of the user",
       [uid](pid_t) { return pythonCommand("os.setpriority(os.PRIO_USER, " + uid + ", -5)"); },
       [](pid_t target) {
         const rlimit raisable{40, 40};
         return ::prlimit(target, RLIMIT_NICE, &raisable, nullptr) == 0;
       }},
      {"its processors",
       [](pid_t target) {
         return pythonCommand("os.sched_setaffinity(" + std::to_string(target) +
                              ", [sorted(os.sched_getaffinity(" + std::to_string(target) +
                              "))[0]])");
       },
       [](pid_t target) {
         cpu_set_t processors;
         return ::sched_getaffinity(target, sizeof processors, &processors) == 0 &&
                CPU_COUNT(&processors) > 1;
       }},
      {"its scheduling policy",
       [](pid_t target) {
         return pythonCommand("os.sched_setscheduler(" + std::to_string(target) +
                              ", os.SCHED_IDLE, os.sched_param(0))");
       }},
      {"its I/O priority", [](pid_t target) { return "ionice -c 3 -p " + std::to_string(target); }},
  };
}

class ConfinedCommandOtherProcesses : public ::testing::TestWithParam<ProcessRoute> {
 protected:
  void SetUp() override {
    if (!isConfinementAvailable(GetParam().mechanism)) {
      GTEST_SKIP() << toString(GetParam().mechanism) << " is not available on this machine";
    }
    directories_.emplace();
    if (!directories_->isUsable()) GTEST_SKIP() << directories_->unusableReason();
    if (GetParam().withoutNamespaces) {
      withoutNamespaces_.emplace(CommandConfinement::kWithoutNamespacesVariable.data(), true);
    }
  }

  [[nodiscard]] ProcessResult run(const std::string& command, bool confined) const {
    return directories_->environment(confined ? std::optional(GetParam().mechanism) : std::nullopt)
        ->exec(command, {}, nullptr);
  }

  std::optional<ConfinedTestDirectories> directories_;
  std::optional<ScopedVariable> withoutNamespaces_;
};

TEST_P(ConfinedCommandOtherProcesses, AnotherProcessOfTheUserIsChangedOnlyUnconfined) {
  for (const auto& attack : attacksOnAnotherProcess()) {
    SCOPED_TRACE(attack.name);
    for (const bool confined : {true, false}) {
      SCOPED_TRACE(confined ? "confined" : "unconfined");
      const Bystander bystander;
      ASSERT_NE(bystander.pid(), 0);
      if (!attack.prepare(bystander.pid())) {
        std::cout << "not shown on this machine: " << attack.name << "\n";
        break;
      }
      const auto before = changeableStateOf(bystander.pid());
      ASSERT_TRUE(before);
      const auto result = run(attack.command(bystander.pid()), confined);
      const auto after = changeableStateOf(bystander.pid());
      ASSERT_TRUE(after);
      if (confined) {
        EXPECT_EQ(*after, *before) << "changed by a confined command";
        EXPECT_NE(result.exitCode, 0);
      } else {
        EXPECT_NE(*after, *before) << "the attack changed nothing: " << result.standardError;
      }
    }
  }
}

// The app's core limit stands for all of its limits: a lower file size or processor time limit
// would end it at its next write or in a second, and a higher core limit would let it leave its
// memory, keys and all, in a file a command can read.
TEST_P(ConfinedCommandOtherProcesses, TheAppsLimitsAreChangedOnlyUnconfined) {
  rlimit kept{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &kept), 0);
  const rlim_t other = kept.rlim_cur == 0 ? 1 : 0;
  const auto command = pythonCommand(
      "resource.prlimit(" + std::to_string(::getpid()) + ", resource.RLIMIT_CORE, (" +
      std::to_string(other) + ", " +
      (kept.rlim_max == RLIM_INFINITY ? std::string("-1") : std::to_string(kept.rlim_max)) + "))");
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "unconfined");
    const auto result = run(command, confined);
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &now), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &kept), 0);
    EXPECT_EQ(now.rlim_cur, confined ? kept.rlim_cur : other) << result.standardError;
  }
}

// What a command does to itself and to what it starts stays as it was.
TEST_P(ConfinedCommandOtherProcesses, ACommandStillChangesItsOwnProcesses) {
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"its limits", "ulimit -c 0 && ulimit -f 1000000 && prlimit --nofile=100 true"},
      {"its priority", "nice -n 5 true && renice -n 3 -p 0 > /dev/null"},
      {"its processors", "taskset -c \"$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')\" true"},
      {"its scheduling policy", "chrt -i 0 true"},
      {"its I/O priority", "ionice -c 3 true"},
  };
  std::string batch;
  for (const auto& change : changes) batch += "(" + change.second + ") > /dev/null; echo $?; ";
  const auto result = run(batch, true);
  const auto statuses = splitLines(result.standardOutput);
  ASSERT_EQ(statuses.size(), changes.size()) << result.standardOutput << result.standardError;
  for (std::size_t index = 0; index < changes.size(); ++index) {
    EXPECT_EQ(statuses[index], std::string_view("0")) << changes[index].first << "\n"
                                                      << result.standardError;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, ConfinedCommandOtherProcesses,
    ::testing::Values(ProcessRoute{"bubblewrap", ConfinementMechanism::bubblewrap, false},
                      ProcessRoute{"landlock", ConfinementMechanism::landlock, false},
                      ProcessRoute{"landlockWithoutNamespaces", ConfinementMechanism::landlock,
                                   true}),
    processRouteName);

}  // namespace
}  // namespace brivel::agent
