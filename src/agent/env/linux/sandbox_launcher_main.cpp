// The sandbox launcher: the one program bubblewrap runs for a session, so that each confined
// command starts without setting up a sandbox of its own (see SandboxLaunchRequest for how it
// talks with the app, and BubblewrapSandbox for the app's side).
//
// Each command's shell leads a PID namespace of its own: commands of one session cannot signal
// each other or the launcher, and when the shell ends the kernel ends every process left in
// its namespace. It also gets a mount namespace with a /proc of that PID namespace alone, so it
// does not even see the other commands, and a user namespace of its own, in which its bounds
// count and from which no other command's memory can be opened. The shell also leads a session
// of its own, holds no capability and runs under the seccomp program. Where the app names
// hidden paths that no mount keeps (missing in a folder too large for a view), a Landlock
// ruleset that handles reading only keeps the command from reading them once made.
//
// Single-threaded: one poll loop serves every running command.
//
// Run with SandboxLaunchRequest::kGuardOption or kLeadOption, it guards one command under the
// Landlock fallback instead, or leads its PID namespace (see guardProcessGroup and
// leadNamespace).
#include <linux/close_range.h>
#include <linux/filter.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "agent/env/linux/capability_drop.hpp"
#include "agent/env/linux/descriptor_message.hpp"
#include "agent/env/linux/landlock_ruleset.hpp"
#include "agent/env/linux/own_proc_mount.hpp"
#include "agent/env/linux/resource_bounds.hpp"
#include "agent/env/linux/sandbox_launch_request.hpp"
#include "platform/file/descriptor_io.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/process/child_host.hpp"
#include "platform/process/child_process_error.hpp"

namespace {

using brivel::agent::dropEveryCapability;
using brivel::agent::LandlockRuleset;
using brivel::agent::mountOwnProc;
using brivel::agent::receiveDescriptors;
using brivel::agent::SandboxLaunchRequest;
using brivel::agent::sendDescriptors;
using brivel::platform::ChildProcessError;
using brivel::platform::FileDescriptor;
using brivel::platform::HostedOutcome;
using Outcome = HostedOutcome::Kind;
using Descriptor = SandboxLaunchRequest::Descriptor;

constexpr auto kDescriptorCount = static_cast<std::size_t>(Descriptor::count);

// The whole of a descriptor's content, or nothing when it cannot be read or is too long.
std::optional<std::string> readWhole(int descriptor) {
  try {
    return brivel::platform::readAll(descriptor, SandboxLaunchRequest::kMaxBytes);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void sendOutcome(int control, HostedOutcome::Kind kind, int value) {
  const HostedOutcome outcome{kind, value};
  [[maybe_unused]] const auto sent = ::send(control, &outcome, sizeof outcome, MSG_NOSIGNAL);
}

// A command that cannot start: the app learns why before the launcher sees it end.
[[noreturn]] void failStart(int control, HostedOutcome::Kind kind, int errorNumber) {
  sendOutcome(control, kind, errorNumber);
  ::_exit(127);
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int installFilter(const std::string& program) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  sock_fprog description{static_cast<unsigned short>(program.size() / sizeof(sock_filter)),
                         reinterpret_cast<sock_filter*>(const_cast<char*>(program.data()))};
  return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &description) == 0 ? 0 : errno;
}

// Enters a user namespace of its own, where the bounds count only this command's processes and
// no other command's memory can be opened (that takes a capability over its namespace). Last
// of the steps that need the launcher's capabilities: the new namespace owns none of the
// others.
int enterOwnUserNamespace(const SandboxLaunchRequest& request) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER) != 0) return errno;
  if (const int error = brivel::agent::mapIdsToThemselves(uid, gid); error != 0) return error;
  return brivel::agent::applyResourceBounds(request.processLimit, request.memoryLimit);
}

// What one command's processes are handed, each a descriptor of the launcher.
struct CommandStart {
  SandboxLaunchRequest request;
  const std::string* filter = nullptr;
  /// Null where nothing must be kept from reading that the mounts do not keep.
  const LandlockRuleset* readingRules = nullptr;
  int standardOutput = -1;
  int standardError = -1;
  int control = -1;
};

[[noreturn]] void runShell(CommandStart& start) {
  const auto fail = [&start](Outcome failure, int errorNumber) {
    failStart(start.control, failure, errorNumber);
  };
  // Allocated before the bounds lower the data limit: past it, an allocator that must map more
  // memory (a sanitizer's always must) cannot.
  auto arguments = pointersTo(start.request.arguments);
  auto environment = pointersTo(start.request.environment);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    ::sigaction(signalNumber, &defaultAction, nullptr);
  }
  sigset_t noSignals;
  sigemptyset(&noSignals);
  ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
  ::setsid();
  const int nullInput = ::open("/dev/null", O_RDONLY);
  if (nullInput < 0 || ::dup2(nullInput, STDIN_FILENO) < 0 ||
      ::dup2(start.standardOutput, STDOUT_FILENO) < 0 ||
      ::dup2(start.standardError, STDERR_FILENO) < 0) {
    fail(Outcome::programUnavailable, errno);
  }
  const auto& directory = start.request.workingDirectory;
  if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
    fail(Outcome::workingDirectoryUnavailable, errno);
  }
  // Marked rather than closed, so the control connection stays usable until the exec.
  ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  // In the command's fresh mount namespace, over the sandbox's /proc, which lists every command
  // of the session.
  if (const int error = mountOwnProc(); error != 0) fail(Outcome::confinementFailed, error);
  if (const int error = enterOwnUserNamespace(start.request); error != 0) {
    fail(Outcome::confinementFailed, error);
  }
  if (const int error = dropEveryCapability(); error != 0) fail(Outcome::confinementFailed, error);
  if (const auto* rules = start.readingRules) {
    // The command's own /proc, mounted above, is no item the rules were granted on.
    if (const int error = rules->grantReadingOwnProc(); error != 0) {
      fail(Outcome::confinementFailed, error);
    }
    if (const int error = rules->restrictSelf(); error != 0) {
      fail(Outcome::confinementFailed, error);
    }
  }
  if (const int error = installFilter(*start.filter); error != 0) {
    fail(Outcome::confinementFailed, error);
  }
  ::execve(arguments[0], arguments.data(), environment.data());
  failStart(start.control, Outcome::programUnavailable, errno);
}

// One running command as the launcher sees it.
struct Command {
  pid_t shell = 0;
  FileDescriptor process;  // readable once the shell has ended
  FileDescriptor control;
};

class Launcher {
 public:
  Launcher(FileDescriptor requests, std::string filter, LandlockRuleset::Rules readingRules)
      : requests_(std::move(requests)),
        filter_(std::move(filter)),
        readingRules_(std::move(readingRules)) {}

  // Serves until the app closes its end, then ends every command.
  void serve() {
    for (;;) {
      std::vector<pollfd> watched{{requests_.get(), POLLIN, 0}};
      for (const auto& command : commands_) {
        if (command.control.isOpen()) watched.push_back({command.control.get(), POLLIN, 0});
        watched.push_back({command.process.get(), POLLIN, 0});
      }
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Commands first: a request may add to commands_.
      for (std::size_t index = 1; index < watched.size(); ++index) {
        if (watched[index].revents != 0) serviceDescriptor(watched[index].fd);
      }
      std::erase_if(commands_, [](const Command& command) { return !command.process.isOpen(); });
      if (watched[0].revents != 0 && !takeRequest()) break;
    }
    for (const auto& command : commands_) ::kill(command.shell, SIGKILL);
  }

 private:
  // False once the app has closed its end.
  bool takeRequest() {
    auto descriptors = receiveDescriptors(requests_.get(), kDescriptorCount);
    if (!descriptors) return false;
    // Only the app holds the other end, so a malformed request is a fault of ours; it is
    // dropped, and the app sees its control connection close.
    if (descriptors->size() == kDescriptorCount) start(*descriptors);
    return true;
  }

  static FileDescriptor& at(std::vector<FileDescriptor>& descriptors, Descriptor which) {
    return descriptors[static_cast<std::size_t>(which)];
  }

  // Starts the command without waiting for it: the shell tells the app itself when it cannot
  // start.
  void start(std::vector<FileDescriptor>& descriptors) {
    auto& control = at(descriptors, Descriptor::control);
    std::optional<SandboxLaunchRequest> request;
    if (const auto bytes = readWhole(at(descriptors, Descriptor::request).get())) {
      request = SandboxLaunchRequest::decode(*bytes);
    }
    if (!request) {
      sendOutcome(control.get(), Outcome::programUnavailable, EINVAL);
      return;
    }
    const LandlockRuleset* readingRuleset = nullptr;
    if (const int error = prepareReadingRuleset(readingRuleset); error != 0) {
      sendOutcome(control.get(), Outcome::confinementFailed, error);
      return;
    }
    CommandStart commandStart{std::move(*request), &filter_, readingRuleset,
                              at(descriptors, Descriptor::standardOutput).get(),
                              at(descriptors, Descriptor::standardError).get(), control.get()};
    int process = -1;
    clone_args arguments{};
    arguments.flags = CLONE_NEWPID | CLONE_NEWNS | CLONE_PIDFD;
    arguments.pidfd = reinterpret_cast<std::uintptr_t>(&process);
    arguments.exit_signal = SIGCHLD;
    const auto shell = ::syscall(SYS_clone3, &arguments, sizeof arguments);
    if (shell == 0) runShell(commandStart);
    if (shell < 0) {
      sendOutcome(control.get(), Outcome::programUnavailable, errno);
      return;
    }
    commands_.push_back(
        Command{static_cast<pid_t>(shell), FileDescriptor(process), std::move(control)});
  }

  void serviceDescriptor(int descriptor) {
    for (auto& command : commands_) {
      if (command.control.get() == descriptor) {
        int signalNumber = 0;
        const auto received = ::recv(descriptor, &signalNumber, sizeof signalNumber, MSG_WAITALL);
        if (received < 0 && errno == EINTR) return;
        // Any request to stop, or the app letting the command go, ends it at once: as the
        // init of its namespace the shell would not even see a signal it set no handler for.
        if (received != static_cast<ssize_t>(sizeof signalNumber)) command.control.reset();
        ::kill(command.shell, SIGKILL);
        return;
      }
      if (command.process.get() == descriptor) {
        const int status = waitFor(command.shell);
        if (command.control.isOpen()) sendOutcome(command.control.get(), Outcome::ended, status);
        command.process.reset();
        command.control.reset();
        return;
      }
    }
  }

  // Built for the first command and again once what it was built from has changed (a name made
  // in a folder whose entries it grants one by one, say), so that a name made there shows to
  // the next command. Nothing to keep, or a kernel without Landlock: none. Gives 0, or the
  // errno of the failure.
  int prepareReadingRuleset(const LandlockRuleset*& ruleset) {
    ruleset = nullptr;
    if (readingRules_.hiddenPaths.empty() || LandlockRuleset::abiVersion() == 0) return 0;
    try {
      if (!readingRuleset_ || !readingRuleset_->isCurrent(readingRules_) ||
          readingRulesetCommands_ == LandlockRuleset::kCommandsPerOwnProcRuleset) {
        readingRuleset_.emplace(readingRules_);
        readingRulesetCommands_ = 0;
      }
      ++readingRulesetCommands_;
    } catch (const ChildProcessError& error) {
      return error.errorNumber();
    }
    ruleset = &*readingRuleset_;
    return 0;
  }

  // Gives the wait status.
  static int waitFor(pid_t process) {
    int status = 0;
    while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  FileDescriptor requests_;
  std::string filter_;
  LandlockRuleset::Rules readingRules_;
  std::optional<LandlockRuleset> readingRuleset_;
  int readingRulesetCommands_ = 0;
  std::vector<Command> commands_;
};

// The paths the app gives after SandboxLaunchRequest::kReadableOption and kUnreadableOption;
// absent when the arguments are not made of those.
std::optional<LandlockRuleset::Rules> readingRulesFrom(int count, char** arguments) {
  LandlockRuleset::Rules rules;
  rules.handles = LandlockRuleset::Handles::readingOnly;
  for (int index = 1; index < count; index += 2) {
    if (index + 1 == count) return std::nullopt;
    const std::string_view option = arguments[index];
    if (option == SandboxLaunchRequest::kReadableOption) {
      rules.writableDirectories.emplace_back(arguments[index + 1]);
    } else if (option == SandboxLaunchRequest::kUnreadableOption) {
      rules.hiddenPaths.emplace_back(arguments[index + 1]);
    } else {
      return std::nullopt;
    }
  }
  return rules;
}

// The fresh pair's other end goes to the app over the descriptor bubblewrap handed in, which
// bubblewrap's own processes hold as well.
FileDescriptor greetApp() {
  std::array<int, 2> pair{};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.data()) != 0) return {};
  FileDescriptor mine(pair[0]);
  const FileDescriptor theirs(pair[1]);
  if (sendDescriptors(SandboxLaunchRequest::kHelloDescriptor, {theirs.get()}) != 0) return {};
  return mine;
}

// Guards a command confined by Landlock (see AppLifeline): detached from the command's
// shell, which started it and reaps the launcher at once, so that the shell has no child it
// did not start. Only SIGKILL ends it, as when the app kills the group at the command's end
// (a stop's SIGTERM comes first).
//
// It waits in a blocking read of the lifeline, which ends only at its end of file, once the
// app has gone (the app never writes to it). Unlike a poll, the read needs no memory and no
// room under the open-file limit: a poll fails with ENOMEM while the kernel is short of memory,
// and with EINVAL for as long as another process of the user holds the guard's open-file limit
// below one, and a guard that killed on those would kill a healthy command. A stop and a
// continue only restart the read. Any other failure leaves the guard nothing to watch with,
// and a command must not outlive the app: it kills the group then.
int guardProcessGroup() {
  const pid_t guard = ::fork();
  if (guard != 0) return guard < 0 ? 1 : 0;
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::signal(signalNumber, SIG_IGN);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  ::kill(0, SIGKILL);
  return 0;
}

// Leads a command's PID namespace under the Landlock fallback (see AppLifeline): the first
// process there, whose end ends every process in it, and which the kernel kills once the app's
// thread that started the command has ended. The shell, process `shell` there, is its child, so
// that nothing the command runs can clear that signal. As the namespace's first process it sees
// no signal sent from within it; it reaps whatever is left to it and ends with the shell, with
// its status (128 and the signal's number for a shell a signal ended, as shells tell it). Ends
// without the exit handlers, which have nothing to do and would only hold the command's end up.
[[noreturn]] void leadNamespace(std::string_view shellArgument) {
  constexpr int kSignalStatusBase = 128;
  pid_t shell = 0;
  const auto* last = shellArgument.data() + shellArgument.size();
  if (std::from_chars(shellArgument.data(), last, shell).ptr != last || shell <= 0) ::_exit(127);
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) ::_exit(127);
    if (ended != shell) continue;
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kSignalStatusBase + WTERMSIG(status));
  }
}

}  // namespace

int main(int count, char** arguments) {
  if (count == 2 && std::string_view(arguments[1]) == SandboxLaunchRequest::kGuardOption) {
    return guardProcessGroup();
  }
  if (count == 3 && std::string_view(arguments[1]) == SandboxLaunchRequest::kLeadOption) {
    leadNamespace(arguments[2]);
  }
  ::close(SandboxLaunchRequest::kExecutableDescriptor);
  auto readingRules = readingRulesFrom(count, arguments);
  if (!readingRules) return 1;
  auto filter = readWhole(SandboxLaunchRequest::kFilterDescriptor);
  ::close(SandboxLaunchRequest::kFilterDescriptor);
  if (!filter || filter->empty() || filter->size() % sizeof(sock_filter) != 0) return 1;
  auto requests = greetApp();
  ::close(SandboxLaunchRequest::kHelloDescriptor);
  if (!requests.isOpen()) return 1;
  Launcher(std::move(requests), std::move(*filter), std::move(*readingRules)).serve();
  return 0;
}
