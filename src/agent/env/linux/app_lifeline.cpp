#include "agent/env/linux/app_lifeline.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "agent/env/linux/sandbox_launch_request.hpp"
#include "platform/process/child_process_error.hpp"

namespace brivel::agent {

namespace {

// What the guard's start reads, and what it tells: it shares the child's memory until its exec.
struct GuardStart {
  char* const* arguments;
  int lifeline;
  // The errno of the step that failed; 0 while none has.
  int failure = 0;
};

// The guard's start, up to its exec: only system calls. The guard gets the lifeline as its
// standard input and nothing else: output of its own would keep the command's pipes open.
int runGuardStart(void* argument) {
  auto& start = *static_cast<GuardStart*>(argument);
  const int nullOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nullOutput < 0 || ::dup2(start.lifeline, STDIN_FILENO) < 0 ||
      ::dup2(nullOutput, STDOUT_FILENO) < 0 || ::dup2(nullOutput, STDERR_FILENO) < 0) {
    start.failure = errno;
    ::_exit(127);
  }
  char* const noEnvironment[] = {nullptr};
  ::execve(start.arguments[0], start.arguments, noEnvironment);
  start.failure = errno;
  ::_exit(127);
}

}  // namespace

AppLifeline::AppLifeline()
    : pipe_(platform::Pipe::create()),
      guardOption_(SandboxLaunchRequest::kGuardOption),
      leadOption_(SandboxLaunchRequest::kLeadOption) {
  // The guards wait in a blocking read of it; the app only ever polls it.
  const int flags = ::fcntl(pipe_.readEnd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe_.readEnd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw platform::ChildProcessError::resourceUnavailable("creating a pipe", errno);
  }
}

int AppLifeline::endWithParentThread() const noexcept {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) return errno;
  // The child's own copy of the write end must not count: closed in its descriptor table
  // alone. An app that has gone holds none.
  ::close(pipe_.writeEnd.get());
  pollfd lifeline{pipe_.readEnd.get(), POLLIN, 0};
  while (::poll(&lifeline, 1, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return lifeline.revents == 0 ? 0 : ESRCH;
}

int AppLifeline::leadNamespace(const std::string& launcher, int shell) const noexcept {
  // The shell's id in decimal, written backwards from the end.
  std::array<char, 16> digits{};
  std::size_t first = digits.size() - 1;
  auto rest = static_cast<unsigned int>(shell);
  do {
    digits[--first] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  // Output of its own would keep the command's pipes open.
  const int nullFile = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nullFile < 0) return errno;
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::dup2(nullFile, standard) < 0) return errno;
  }
  char* const arguments[] = {const_cast<char*>(launcher.c_str()),
                             const_cast<char*>(leadOption_.c_str()), &digits[first], nullptr};
  char* const noEnvironment[] = {nullptr};
  ::execve(arguments[0], arguments, noEnvironment);
  return errno;
}

int AppLifeline::startGuard(const std::string& guardProgram, char* stack,
                            std::size_t stackBytes) const noexcept {
  char* const arguments[] = {const_cast<char*>(guardProgram.c_str()),
                             const_cast<char*>(guardOption_.c_str()), nullptr};
  GuardStart start{arguments, pipe_.readEnd.get()};
  const pid_t guard =
      ::clone(runGuardStart, stack + stackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
#if defined(__SANITIZE_ADDRESS__)
  // As in the shell's start: the frames of the guard's start marked the lent stack.
  __asan_unpoison_memory_region(stack, stackBytes);
#endif
  if (guard < 0) return errno;
  int status = 0;
  while (::waitpid(guard, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  if (start.failure != 0) return start.failure;
  // It gives 0 once the guard runs detached from it.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : ECHILD;
}

}  // namespace brivel::agent
