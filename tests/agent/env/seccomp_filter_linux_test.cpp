// The filter's rules for calls that name another process, each call made under each profile in
// a child: where the command shares the app's process ids, only the caller itself (id 0) may be
// changed; with a PID namespace of its own every form stays. Each refused row is harmless were
// it let through: it sets what is there already, or names a user who has no processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "agent/env/linux/seccomp_filter.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {
namespace {

// ioprio_set's `which` for one process and for a user's processes.
constexpr int kIoPriorityWhoProcess = 1;
constexpr int kIoPriorityWhoUser = 3;
// A user id no process has.
constexpr long kUnusedUser = 0x7ffffff0;

struct ProcessCall {
  std::string name;
  // The call's result, made in the child.
  std::function<long()> call;
  // Whether the filter refuses it where the command shares the app's process ids.
  bool refusedWithoutPidNamespace;
};

std::vector<ProcessCall> processCalls() {
  rlimit coreLimit{};
  ::getrlimit(RLIMIT_CORE, &coreLimit);
  const long ioPriority = ::syscall(SYS_ioprio_get, kIoPriorityWhoProcess, 0);
  cpu_set_t processors;
  ::sched_getaffinity(0, sizeof processors, &processors);
  return {
      {"prlimit64 of itself as 0",
       [=] { return ::syscall(SYS_prlimit64, 0, RLIMIT_CORE, &coreLimit, nullptr); }, false},
      {"prlimit64 reading its parent's",
       [] {
         rlimit read{};
         return ::syscall(SYS_prlimit64, ::getppid(), RLIMIT_CORE, nullptr, &read);
       },
       false},
      {"prlimit64 of its parent",
       [] {
         rlimit limit{};
         ::syscall(SYS_prlimit64, ::getppid(), RLIMIT_CORE, nullptr, &limit);
         return ::syscall(SYS_prlimit64, ::getppid(), RLIMIT_CORE, &limit, nullptr);
       },
       true},
      {"prlimit64 of itself by its id",
       [=] { return ::syscall(SYS_prlimit64, ::getpid(), RLIMIT_CORE, &coreLimit, nullptr); },
       true},
      {"setpriority of itself as 0",
       [] { return ::syscall(SYS_setpriority, PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0)); },
       false},
      {"setpriority of itself by its id",
       [] {
         return ::syscall(SYS_setpriority, PRIO_PROCESS, ::getpid(),
                          ::getpriority(PRIO_PROCESS, 0));
       },
       true},
      {"setpriority of its process group",
       [] { return ::syscall(SYS_setpriority, PRIO_PGRP, 0, ::getpriority(PRIO_PROCESS, 0)); },
       true},
      {"setpriority of a user",
       [] { return ::syscall(SYS_setpriority, PRIO_USER, kUnusedUser, 0); }, true},
      {"ioprio_set of itself as 0",
       [=] { return ::syscall(SYS_ioprio_set, kIoPriorityWhoProcess, 0, ioPriority); }, false},
      {"ioprio_set of itself by its id",
       [=] { return ::syscall(SYS_ioprio_set, kIoPriorityWhoProcess, ::getpid(), ioPriority); },
       true},
      {"ioprio_set of a user",
       [=] { return ::syscall(SYS_ioprio_set, kIoPriorityWhoUser, kUnusedUser, ioPriority); },
       true},
      {"sched_setaffinity of itself as 0",
       [=] { return ::syscall(SYS_sched_setaffinity, 0, sizeof processors, &processors); }, false},
      // As a thread pinning itself with pthread_setaffinity_np.
      {"sched_setaffinity of its thread by its id",
       [=] { return ::syscall(SYS_sched_setaffinity, ::gettid(), sizeof processors, &processors); },
       true},
      {"sched_setscheduler of itself as 0",
       [] {
         const sched_param parameters{};
         return ::syscall(SYS_sched_setscheduler, 0, SCHED_OTHER, &parameters);
       },
       false},
      {"sched_setscheduler of itself by its id",
       [] {
         const sched_param parameters{};
         return ::syscall(SYS_sched_setscheduler, ::getpid(), SCHED_OTHER, &parameters);
       },
       true},
      {"sched_setparam of itself by its id",
       [] {
         const sched_param parameters{};
         return ::syscall(SYS_sched_setparam, ::getpid(), &parameters);
       },
       true},
  };
}

// For each call, whether the filter of `profile` refused it ('r') or let it through ('-').
std::string refusalsUnder(SeccompFilter::Profile profile, const std::vector<ProcessCall>& calls) {
  const SeccompFilter filter(profile);
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return "no pipe";
  const platform::FileDescriptor readEnd(ends[0]);
  platform::FileDescriptor writeEnd(ends[1]);
  const pid_t child = ::fork();
  if (child == 0) {
    // A group of its own, the one its process group's row names.
    ::setpgid(0, 0);
    int listener = -1;
    if (filter.install(listener) != 0) ::_exit(1);
    for (const auto& processCall : calls) {
      const bool refused = processCall.call() == -1 && errno == EPERM;
      const char mark = refused ? 'r' : '-';
      if (::write(writeEnd.get(), &mark, 1) != 1) ::_exit(1);
    }
    ::_exit(0);
  }
  writeEnd.reset();
  std::string marks;
  char mark = 0;
  while (::read(readEnd.get(), &mark, 1) == 1) marks += mark;
  ::waitpid(child, nullptr, 0);
  return marks;
}

TEST(SeccompFilter, ChangesOfAnotherProcessAreRefusedOnlyWhereTheCommandSharesTheAppsIds) {
  const auto calls = processCalls();
  const auto withoutPidNamespace =
      refusalsUnder(SeccompFilter::Profile::withoutPidNamespace, calls);
  const auto withPidNamespace = refusalsUnder(SeccompFilter::Profile::withoutNamespaces, calls);
  ASSERT_EQ(withoutPidNamespace.size(), calls.size()) << withoutPidNamespace;
  ASSERT_EQ(withPidNamespace.size(), calls.size()) << withPidNamespace;
  for (std::size_t index = 0; index < calls.size(); ++index) {
    SCOPED_TRACE(calls[index].name);
    EXPECT_EQ(withoutPidNamespace[index] == 'r', calls[index].refusedWithoutPidNamespace);
    EXPECT_EQ(withPidNamespace[index], '-');
  }
}

}  // namespace
}  // namespace brivel::agent
