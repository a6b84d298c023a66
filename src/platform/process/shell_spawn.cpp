#include "platform/process/shell_spawn.hpp"

#include <fcntl.h>
#include <sched.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/file_descriptor.hpp"
#include "platform/process/child_process_error.hpp"
#include "platform/process/child_confinement.hpp"
#include "platform/process/child_host.hpp"

namespace brivel::platform {

namespace {

void requireNoNul(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    throw ChildProcessError::invalidArgument(std::string(what) + " contains a NUL byte");
  }
}

bool isWithheld(std::string_view name, const std::vector<std::string>& withheld) {
  for (const std::string_view pattern : withheld) {
    if (pattern.starts_with('*') ? name.ends_with(pattern.substr(1)) : name == pattern) {
      return true;
    }
  }
  return false;
}

// The inherited environment less the withheld variables, with the overrides set over it, as
// "NAME=value" entries.
std::vector<std::string> buildEnvironment(const std::map<std::string, std::string>& overrides,
                                          const std::vector<std::string>& withheld) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    if (overrides.contains(std::string(name)) || isWithheld(name, withheld)) continue;
    entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (const int error = ::posix_spawnattr_init(&attributes_); error != 0) {
      throw ChildProcessError::resourceUnavailable("preparing the spawn", error);
    }
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

class SpawnFileActions {
 public:
  SpawnFileActions() {
    if (const int error = ::posix_spawn_file_actions_init(&actions_); error != 0) {
      throw ChildProcessError::resourceUnavailable("preparing the spawn", error);
    }
  }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

void requireSpawnSetup(int error) {
  if (error != 0) throw ChildProcessError::resourceUnavailable("preparing the spawn", error);
}

// Names the cause of a failed spawn: the working directory when it is unusable, else the
// shell (the spawn reports one errno for both).
[[noreturn]] void throwSpawnFailure(const ChildProcessOptions& options, int error) {
  if (error == EAGAIN || error == ENOMEM || error == EMFILE || error == ENFILE) {
    throw ChildProcessError::resourceUnavailable("starting a process", error);
  }
  if (!options.workingDirectory.empty()) {
    const char* directory = options.workingDirectory.c_str();
    struct stat info {};
    if (::stat(directory, &info) != 0) {
      throw ChildProcessError::workingDirectoryUnavailable(options.workingDirectory, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
      throw ChildProcessError::workingDirectoryUnavailable(options.workingDirectory, ENOTDIR);
    }
    if (::access(directory, X_OK) != 0) {
      throw ChildProcessError::workingDirectoryUnavailable(options.workingDirectory, errno);
    }
  }
  throw ChildProcessError::shellUnavailable(options.shell, error);
}

// Where a confined child stopped before its exec, with the errno.
enum class ConfinedSpawnStage : int { workingDirectory, confinement, exec };

struct ConfinedSpawnFailure {
  ConfinedSpawnStage stage;
  int errorNumber;
};

// What the confined child reads; a failure goes back over `statusPipe`, which its exec closes.
struct ConfinedChild {
  const ChildConfinement* confinement;
  const char* workingDirectory;
  char* const* arguments;
  char* const* environment;
  int nullInput;
  int standardOutput;
  int standardError;
  int statusPipe;
};

// Big enough for the confinement's frames under the sanitizers too.
constexpr std::size_t kConfinedChildStackBytes = 256 * 1024;

// ThreadSanitizer keeps its books on threads, descriptors and signal handlers in this
// process's memory, and its interceptors would rewrite them from a child that shares it; so
// there the child gets a copy of the memory, as with fork.
#if defined(__SANITIZE_THREAD__)
constexpr int kSharedMemory = 0;
#else
constexpr int kSharedMemory = CLONE_VM;
#endif

// The child's side of startConfinedShell, up to its exec. It runs in this process's memory (see
// kSharedMemory) while the thread that started it waits, and other threads may hold locks:
// only system calls here, no allocation.
int runConfinedChild(void* argument) {
  auto& child = *static_cast<ConfinedChild*>(argument);
  const auto fail = [&child](ConfinedSpawnStage stage) {
    const ConfinedSpawnFailure failure{stage, errno};
    [[maybe_unused]] const auto written = ::write(child.statusPipe, &failure, sizeof failure);
    ::_exit(127);
  };
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    ::sigaction(signalNumber, &defaultAction, nullptr);
  }
  // A session of its own: no controlling terminal to push input into, and a process group
  // whose id is the shell's, as with a spawned one.
  ::setsid();
  if (::dup2(child.nullInput, STDIN_FILENO) < 0 ||
      ::dup2(child.standardOutput, STDOUT_FILENO) < 0 ||
      ::dup2(child.standardError, STDERR_FILENO) < 0) {
    fail(ConfinedSpawnStage::exec);
  }
  if (child.workingDirectory != nullptr && ::chdir(child.workingDirectory) != 0) {
    fail(ConfinedSpawnStage::workingDirectory);
  }
  // Marked rather than closed, so the status pipe stays usable until the exec.
  ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  if (const int error = child.confinement->confineChild(); error != 0) {
    errno = error;
    fail(ConfinedSpawnStage::confinement);
  }
  sigset_t noSignals;
  sigemptyset(&noSignals);
  ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
  ::execve(child.arguments[0], child.arguments, child.environment);
  fail(ConfinedSpawnStage::exec);
  return 127;
}

// posix_spawn cannot apply a confinement, so a confined command is started with clone as
// posix_spawn does inside: the child shares this process's memory and this thread waits until
// its exec. A fork would copy the page tables of the whole app, and every page either side
// then writes would be copied again; on a large process that is most of the start.
pid_t startConfinedShell(const ChildProcessOptions& options, char* const* arguments,
                         char* const* environment, int standardOutput, int standardError) {
  std::array<int, 2> statusPipe{};
  if (::pipe2(statusPipe.data(), O_CLOEXEC) != 0) {
    throw ChildProcessError::resourceUnavailable("preparing the spawn", errno);
  }
  FileDescriptor statusRead(statusPipe[0]);
  FileDescriptor statusWrite(statusPipe[1]);
  FileDescriptor nullInput(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!nullInput.isOpen()) throw ChildProcessError::resourceUnavailable("opening /dev/null", errno);
  ConfinedChild child{options.confinement,
                      options.workingDirectory.empty() ? nullptr
                                                       : options.workingDirectory.c_str(),
                      arguments,
                      environment,
                      nullInput.get(),
                      standardOutput,
                      standardError,
                      statusWrite.get()};
  const auto stack = std::make_unique<char[]>(kConfinedChildStackBytes);

  // Signals stay blocked from the clone until the child has reset every handler, so no handler
  // of this process ever runs in the child.
  sigset_t allSignals;
  sigset_t previousSignals;
  sigfillset(&allSignals);
  ::pthread_sigmask(SIG_SETMASK, &allSignals, &previousSignals);
  const pid_t processId = ::clone(runConfinedChild, stack.get() + kConfinedChildStackBytes,
                                  kSharedMemory | CLONE_VFORK | SIGCHLD, &child);
  const int cloneError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previousSignals, nullptr);
  if (processId < 0) throw ChildProcessError::resourceUnavailable("starting a process", cloneError);
  // The child has run its exec or ended by now, so only this end is left open.
  statusWrite.reset();
  ConfinedSpawnFailure failure{};
  ssize_t received = 0;
  do {
    received = ::read(statusRead.get(), &failure, sizeof failure);
  } while (received < 0 && errno == EINTR);
  if (received != static_cast<ssize_t>(sizeof failure)) return processId;

  int status = 0;
  while (::waitpid(processId, &status, 0) < 0 && errno == EINTR) {
  }
  switch (failure.stage) {
    case ConfinedSpawnStage::workingDirectory:
      throw ChildProcessError::workingDirectoryUnavailable(options.workingDirectory,
                                                           failure.errorNumber);
    case ConfinedSpawnStage::confinement:
      throw ChildProcessError::confinementFailed("applying the confinement",
                                                 failure.errorNumber);
    case ConfinedSpawnStage::exec:
      break;
  }
  throwSpawnFailure(options, failure.errorNumber);
}

// The actions run after the chdir, so a relative shell path must not depend on it.
std::vector<std::string> shellArguments(const ChildProcessOptions& options) {
  std::vector<std::string> arguments = options.launcher;
  arguments.push_back(std::filesystem::absolute(options.shell).string());
  arguments.push_back("-c");
  arguments.push_back(options.command);
  return arguments;
}

}  // namespace

void checkSpawnable(const ChildProcessOptions& options) {
  requireNoNul(options.shell, "the shell path");
  requireNoNul(options.command, "the command");
  requireNoNul(options.workingDirectory, "the working directory");
  for (const auto& argument : options.launcher) requireNoNul(argument, "a launcher argument");
  if (options.shell.empty()) throw ChildProcessError::invalidArgument("the shell path is empty");
  for (const auto& [name, value] : options.environmentOverrides) {
    if (name.empty() || name.find('=') != std::string::npos) {
      throw ChildProcessError::invalidArgument(
          "an environment variable name is empty or contains \"=\"");
    }
    requireNoNul(name, "an environment variable name");
    requireNoNul(value, "an environment variable value");
  }
}

pid_t spawnShell(const ChildProcessOptions& options, int standardOutput, int standardError) {
  auto arguments = shellArguments(options);
  auto environment = buildEnvironment(options.environmentOverrides, options.withheldEnvironment);
  auto argumentPointers = pointersTo(arguments);
  auto environmentPointers = pointersTo(environment);
  if (options.confinement != nullptr) {
    return startConfinedShell(options, argumentPointers.data(), environmentPointers.data(),
                             standardOutput, standardError);
  }

  SpawnAttributes attributes;
  sigset_t allSignals;
  sigset_t noSignals;
  sigfillset(&allSignals);
  sigemptyset(&noSignals);
  // Its own group, so a stop reaches every descendant that stayed in it; no blocked or
  // ignored signal of this process carries over into the command.
  requireSpawnSetup(::posix_spawnattr_setflags(
      attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  requireSpawnSetup(::posix_spawnattr_setpgroup(attributes.get(), 0));
  requireSpawnSetup(::posix_spawnattr_setsigmask(attributes.get(), &noSignals));
  requireSpawnSetup(::posix_spawnattr_setsigdefault(attributes.get(), &allSignals));

  SpawnFileActions actions;
  requireSpawnSetup(
      ::posix_spawn_file_actions_adddup2(actions.get(), standardOutput, STDOUT_FILENO));
  requireSpawnSetup(
      ::posix_spawn_file_actions_adddup2(actions.get(), standardError, STDERR_FILENO));
  requireSpawnSetup(
      ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  if (!options.workingDirectory.empty()) {
    requireSpawnSetup(
        ::posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory.c_str()));
  }
  // Descriptors other code opened without close-on-exec (sockets, files) stay out of the
  // command too.
  requireSpawnSetup(::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1));

  pid_t processId = 0;
  const int error = ::posix_spawn(&processId, argumentPointers[0], actions.get(), attributes.get(),
                                  argumentPointers.data(), environmentPointers.data());
  if (error != 0) throwSpawnFailure(options, error);
  return processId;
}

FileDescriptor startHostedShell(const ChildProcessOptions& options, int standardOutput,
                                int standardError) {
  return options.host->start(HostedCommand{
      shellArguments(options),
      buildEnvironment(options.environmentOverrides, options.withheldEnvironment),
      options.workingDirectory, standardOutput, standardError});
}

}  // namespace brivel::platform
