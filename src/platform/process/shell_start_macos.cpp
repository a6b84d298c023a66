// macOS starts the shell with posix_spawn, which there closes every descriptor the file
// actions do not name (POSIX_SPAWN_CLOEXEC_DEFAULT).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/child_process_error.hpp"
#include "platform/process/shell_start.hpp"

namespace brivel::platform {

namespace {

// Owns one attribute object for the length of a spawn. When init fails the constructor throws and
// the destructor never runs, so destroy is only paired with an init that succeeded. Copying is
// deleted because two owners would destroy the same object.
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

// Same ownership for the list of descriptor steps. The child performs them in the order they were
// added, so the order of the add calls matters.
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

// The posix_spawn setup functions return their error number instead of setting errno; zero is
// success. A throw here unwinds the wrappers, which release what was prepared.
void requireSpawnSetup(int error) {
  if (error != 0) throw ChildProcessError::resourceUnavailable("preparing the spawn", error);
}

}  // namespace

StartedShell startShell(const ChildProcessOptions& options, char* const* arguments,
                        char* const* environment, int standardOutput, int standardError) {
  // Refused before any setup, so a command that asks for confinement never starts without it.
  if (options.confinement != nullptr) {
    throw ChildProcessError::confinementFailed("confining a command on macOS", ENOSYS);
  }
  SpawnAttributes attributes;
  sigset_t allSignals;
  sigset_t noSignals;
  sigfillset(&allSignals);
  sigemptyset(&noSignals);
  // Its own group, so a stop reaches every descendant that stayed in it; no blocked or
  // ignored signal of this process carries over into the command.
  requireSpawnSetup(::posix_spawnattr_setflags(
      attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                            POSIX_SPAWN_CLOEXEC_DEFAULT));
  // Group 0 means the child's own id: a child with id 4321 leads group 4321. This setter and the
  // two below count only because the flags above name them.
  requireSpawnSetup(::posix_spawnattr_setpgroup(attributes.get(), 0));
  requireSpawnSetup(::posix_spawnattr_setsigmask(attributes.get(), &noSignals));
  requireSpawnSetup(::posix_spawnattr_setsigdefault(attributes.get(), &allSignals));

  SpawnFileActions actions;
  requireSpawnSetup(
      ::posix_spawn_file_actions_adddup2(actions.get(), standardOutput, STDOUT_FILENO));
  requireSpawnSetup(
      ::posix_spawn_file_actions_adddup2(actions.get(), standardError, STDERR_FILENO));
  // Added after both dup2 steps, so a source descriptor that is itself number 0 is copied before 0
  // is replaced.
  requireSpawnSetup(
      ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  // Left empty, the command inherits this process's current directory.
  if (!options.workingDirectory.empty()) {
    requireSpawnSetup(
        ::posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory.c_str()));
  }

  pid_t processId = 0;
  const int error = ::posix_spawn(&processId, arguments[0], actions.get(), attributes.get(),
                                  arguments, environment);
  // As in the setup calls, the result is the error number, so errno is not consulted.
  if (error != 0) throwStartFailure(options, error);
  return StartedShell{processId, FileDescriptor()};
}

}  // namespace brivel::platform
