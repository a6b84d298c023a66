#include "platform/process/shell_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/child_process_error.hpp"

namespace brivel::platform {

namespace {

void requireNoNul(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    throw ChildProcessError::invalidArgument(std::string(what) + " contains a NUL byte");
  }
}

// The inherited environment with the overrides set over it, as "NAME=value" entries.
std::vector<std::string> buildEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (overrides.contains(std::string(text.substr(0, text.find('='))))) continue;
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

}  // namespace

void checkSpawnable(const ChildProcessOptions& options) {
  requireNoNul(options.shell, "the shell path");
  requireNoNul(options.command, "the command");
  requireNoNul(options.workingDirectory, "the working directory");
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
  // The actions run after the chdir, so a relative shell path must not depend on it.
  std::vector<std::string> arguments{std::filesystem::absolute(options.shell).string(), "-c",
                                     options.command};
  auto environment = buildEnvironment(options.environmentOverrides);
  auto argumentPointers = pointersTo(arguments);
  auto environmentPointers = pointersTo(environment);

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

}  // namespace brivel::platform
