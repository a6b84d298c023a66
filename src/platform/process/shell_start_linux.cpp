// Linux starts the shell with clone, as posix_spawn does inside, but with the child's stack on
// this thread's own: posix_spawn maps a fresh stack for every child and unmaps it after, and
// in a process of many threads each unmapping interrupts every processor those threads ran
// on to flush its address cache: about half of the CPU time a start cost this process.
// The same start applies a confinement before the exec, which posix_spawn cannot.
#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "platform/file/file_descriptor.hpp"
#include "platform/process/child_confinement.hpp"
#include "platform/process/child_process_error.hpp"
#include "platform/process/pipe.hpp"
#include "platform/process/shell_start.hpp"

namespace brivel::platform {

namespace {

// Where a child stopped before its exec, with the errno.
enum class StartStage : int { workingDirectory, confinement, exec };

struct StartFailure {
  StartStage stage;
  int errorNumber;
};

// What the child reads. A child that shares this process's memory writes a failure into
// `failure`, which the parent reads once the clone has returned; otherwise the failure goes back
// over `statusPipe`, which its exec closes.
struct ChildStart {
  const ChildConfinement* confinement;
  const char* workingDirectory;
  char* const* arguments;
  char* const* environment;
  int nullInput;
  int standardOutput;
  int standardError;
  int statusPipe;  // -1 when the child shares this process's memory
  // Where the shell's process runs until its exec when the child leads a PID namespace (see
  // ChildConfinement::leadsNamespace).
  char* shellStackTop;
  std::optional<StartFailure> failure;
};

// How far descriptors are marked one by one when the process has no limit on them.
constexpr rlim_t kDescriptorsMarkedWithoutLimit = 1 << 20;

// The child's frames are a few system calls deep, the confinement's included, under the
// sanitizers too.
constexpr std::size_t kChildStackBytes = 64 * 1024;

// ThreadSanitizer keeps its books on threads, descriptors and signal handlers in this
// process's memory, and its interceptors would rewrite them from a child that shares it; so
// there the child gets a copy of the memory, as with fork.
#if defined(__SANITIZE_THREAD__)
constexpr int kSharedMemory = 0;
#else
constexpr int kSharedMemory = CLONE_VM;
#endif

// The failure of a child that copied this process's memory, read from its status pipe; absent
// when its exec closed the pipe. The read end does not block: the child has run its exec or
// ended when the clone returns, so a failure is in the pipe by then, and another thread's child
// that still holds a copy of the write end must not hold this start up.
std::optional<StartFailure> readStartFailure(const Pipe& status) {
  StartFailure failure{};
  ssize_t received = 0;
  do {
    received = ::read(status.readEnd.get(), &failure, sizeof failure);
  } while (received < 0 && errno == EINTR);
  if (received != static_cast<ssize_t>(sizeof failure)) return std::nullopt;
  return failure;
}

// Ends a child that could not run its shell, with the failure where its parent looks for it.
[[noreturn]] void failStart(ChildStart& child, StartFailure failure) {
  child.failure = failure;
  if (child.statusPipe >= 0) {
    [[maybe_unused]] const auto written = ::write(child.statusPipe, &failure, sizeof failure);
  }
  ::_exit(127);
}

[[noreturn]] void failStart(ChildStart& child, StartStage stage) {
  failStart(child, StartFailure{stage, errno});
}

// The shell's exec, once the child is ready for it.
[[noreturn]] void execShell(ChildStart& child) {
  sigset_t noSignals;
  sigemptyset(&noSignals);
  ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
  ::execve(child.arguments[0], child.arguments, child.environment);
  failStart(child, StartStage::exec);
}

// The shell's process in a namespace its parent leads, given a copy of the start that notes a
// failure in its parent's memory alone (which it shares until its exec): the parent passes it on.
int runShellOfNamespace(void* argument) {
  auto& shell = *static_cast<ChildStart*>(argument);
  if (const int error = shell.confinement->confineChild(); error != 0) {
    failStart(shell, StartFailure{StartStage::confinement, error});
  }
  execShell(shell);
}

// The namespace's first process where the confinement leads it: makes the shell as its child,
// then becomes the program that leads the namespace.
[[noreturn]] void leadNamespace(ChildStart& child) {
  if (const int error = child.confinement->prepareNamespace(); error != 0) {
    failStart(child, StartFailure{StartStage::confinement, error});
  }
  ChildStart shellStart = child;
  shellStart.statusPipe = -1;
  const pid_t shell = ::clone(runShellOfNamespace, child.shellStackTop,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &shellStart);
  if (shell < 0) failStart(child, StartStage::confinement);
  // The clone returns once the shell has run its exec or ended; a shell that ended before its
  // exec noted why, and the namespace ends with this process.
  if (shellStart.failure) failStart(child, *shellStart.failure);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
  failStart(child, StartFailure{StartStage::confinement, child.confinement->leadNamespace(shell)});
}

// The child's side of startShell, up to its exec. It runs in this process's memory (see
// kSharedMemory) on a stack lent by the thread that started it, which waits until the exec,
// and other threads may hold locks: only system calls here, no allocation.
int runChild(void* argument) {
  auto& child = *static_cast<ChildStart*>(argument);
  const auto fail = [&child](StartStage stage) { failStart(child, stage); };
  // No handler of this process may run here, and no ignored signal carries over into the
  // command.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    ::sigaction(signalNumber, &defaultAction, nullptr);
  }
  // A group of its own, whose id is the shell's, so a stop reaches every descendant that
  // stayed in it. A confined command also leads a session of its own: no controlling terminal
  // to push input into.
  if (child.confinement != nullptr) {
    ::setsid();
  } else {
    ::setpgid(0, 0);
  }
  if (::dup2(child.nullInput, STDIN_FILENO) < 0 ||
      ::dup2(child.standardOutput, STDOUT_FILENO) < 0 ||
      ::dup2(child.standardError, STDERR_FILENO) < 0) {
    fail(StartStage::exec);
  }
  if (child.workingDirectory != nullptr && ::chdir(child.workingDirectory) != 0) {
    fail(StartStage::workingDirectory);
  }
  // Descriptors other code opened without close-on-exec (sockets, files) stay out of the
  // command too; marked rather than closed, so the status pipe stays usable until the exec.
  if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // Kernels before 5.11 lack the call: each descriptor the limit allows is marked alone.
    rlimit limit{};
    const auto last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? limit.rlim_cur
                          : kDescriptorsMarkedWithoutLimit;
    for (rlim_t descriptor = STDERR_FILENO + 1; descriptor < last; ++descriptor) {
      ::fcntl(static_cast<int>(descriptor), F_SETFD, FD_CLOEXEC);
    }
  }
  if (child.confinement != nullptr && child.confinement->leadsNamespace()) leadNamespace(child);
  if (child.confinement != nullptr) {
    if (const int error = child.confinement->confineChild(); error != 0) {
      errno = error;
      fail(StartStage::confinement);
    }
  }
  execShell(child);
}

// /dev/null for the child's standard input, above the standard streams (see Pipe) so that its
// dup2 always clears close-on-exec.
FileDescriptor openNullInput() {
  FileDescriptor nullInput(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!nullInput.isOpen()) throw ChildProcessError::resourceUnavailable("opening /dev/null", errno);
  if (nullInput.get() > STDERR_FILENO) return nullInput;
  FileDescriptor moved(::fcntl(nullInput.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!moved.isOpen()) throw ChildProcessError::resourceUnavailable("opening /dev/null", errno);
  return moved;
}

// Asks the clone for the descriptor of the child's end, which saves a system call after it. A
// kernel older than the flag ignores it and leaves the descriptor closed; headers without it
// leave the end to be looked up afterwards.
#ifdef CLONE_PIDFD
constexpr int kEndDescriptorFlag = CLONE_PIDFD;
#else
constexpr int kEndDescriptorFlag = 0;
#endif

// Clones the child onto the stack that ends at `stackTop`; returns once the child has run its
// exec or ended, with the descriptor of its end when the clone could give it.
StartedShell cloneChild(ChildStart& child, char* stackTop) {
  const int flags = kSharedMemory | CLONE_VFORK | SIGCHLD |
                    (child.confinement != nullptr ? child.confinement->namespaceFlags() : 0);
  // Signals stay blocked from the clone until the child has reset every handler, so no handler
  // of this process ever runs in the child.
  sigset_t allSignals;
  sigset_t previousSignals;
  sigfillset(&allSignals);
  ::pthread_sigmask(SIG_SETMASK, &allSignals, &previousSignals);
  int endDescriptor = -1;
  pid_t processId = ::clone(runChild, stackTop, flags | kEndDescriptorFlag, &child, &endDescriptor);
  // A filter that allows only the clone flags it knows, or a layer that emulates the system
  // call, may refuse the flag: no child was made, so the clone runs again without it.
  if (processId < 0 && kEndDescriptorFlag != 0 &&
      (errno == EINVAL || errno == EPERM || errno == ENOSYS)) {
    endDescriptor = -1;
    processId = ::clone(runChild, stackTop, flags, &child);
  }
  const int cloneError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previousSignals, nullptr);
  if (processId < 0) throw ChildProcessError::resourceUnavailable("starting a process", cloneError);
  return StartedShell{processId, FileDescriptor(endDescriptor)};
}

}  // namespace

StartedShell startShell(const ChildProcessOptions& options, char* const* arguments,
                        char* const* environment, int standardOutput, int standardError) {
  // A child that shares this process's memory reports a failure in it, so it needs no pipe.
  std::optional<Pipe> status;
  if (kSharedMemory == 0) status = Pipe::create();
  const FileDescriptor nullInput = openNullInput();
  ChildStart child{options.confinement,
                   options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
                   arguments,
                   environment,
                   nullInput.get(),
                   standardOutput,
                   standardError,
                   status ? status->writeEnd.get() : -1,
                   nullptr,
                   std::nullopt};
  // This thread waits in the clone while the child runs on these arrays, which no frame of this
  // thread uses meanwhile; unlike a mapped stack they cost no mapping and no unmapping.
  alignas(16) std::array<char, kChildStackBytes> stack;
  alignas(16) std::array<char, kChildStackBytes> shellStack;
  child.shellStackTop = shellStack.data() + shellStack.size();
  StartedShell started = cloneChild(child, stack.data() + stack.size());
  const pid_t processId = started.processId;
#if defined(__SANITIZE_ADDRESS__)
  // The child's frames marked their guard zones in the shadow memory it shares with this
  // process and never cleared them (it did not return); frames of this thread that later
  // reuse the arrays must not trip on them.
  __asan_unpoison_memory_region(stack.data(), stack.size());
  __asan_unpoison_memory_region(shellStack.data(), shellStack.size());
#endif
  // The clone returns once the child has run its exec or ended, so what it wrote is there.
  std::optional<StartFailure> reported = child.failure;
  if (status) {
    status->writeEnd.reset();
    reported = readStartFailure(*status);
  }
  if (!reported) return started;
  const StartFailure failure = *reported;

  int waitStatus = 0;
  while (::waitpid(processId, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  switch (failure.stage) {
    case StartStage::workingDirectory:
      throw ChildProcessError::workingDirectoryUnavailable(options.workingDirectory,
                                                           failure.errorNumber);
    case StartStage::confinement:
      throw ChildProcessError::confinementFailed("applying the confinement", failure.errorNumber);
    case StartStage::exec:
      break;
  }
  throwStartFailure(options, failure.errorNumber);
}

}  // namespace brivel::platform
