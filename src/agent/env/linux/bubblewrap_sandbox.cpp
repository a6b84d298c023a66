#include "agent/env/linux/bubblewrap_sandbox.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <utility>

#include "agent/env/linux/descriptor_message.hpp"
#include "agent/env/linux/sandbox_launch_request.hpp"
#include "platform/file/descriptor_io.hpp"
#include "platform/process/child_process_error.hpp"

namespace brivel::agent {
namespace {

using platform::ChildProcessError;
using platform::FileDescriptor;

// Far above the descriptors bubblewrap hands on, so putting one in place never overwrites
// another still to be placed.
constexpr int kFirstStagingDescriptor = 10;

FileDescriptor fileHolding(std::string_view bytes, std::string_view operation) {
  FileDescriptor file(::memfd_create("brivel-sandbox", MFD_CLOEXEC));
  if (!file.isOpen()) throw ChildProcessError::confinementFailed(operation, errno);
  try {
    platform::writeAll(file.get(), bytes);
  } catch (const std::system_error& error) {
    throw ChildProcessError::confinementFailed(operation, error.code().value());
  }
  if (::lseek(file.get(), 0, SEEK_SET) != 0) {
    throw ChildProcessError::confinementFailed(operation, errno);
  }
  return file;
}

std::array<FileDescriptor, 2> socketPair(int type, std::string_view operation) {
  std::array<int, 2> pair{};
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair.data()) != 0) {
    throw ChildProcessError::confinementFailed(operation, errno);
  }
  return {FileDescriptor(pair[0]), FileDescriptor(pair[1])};
}

// bubblewrap (or the scope's command that runs it) with `handedOn` as its descriptors 3, 4,
// ..., `errorOutput` as its standard error and /dev/null as its other standard ones; a session
// of its own, so it has no terminal. Gives the process id, or the errno of the failure as a
// negative number.
pid_t spawnBubblewrap(std::vector<std::string>& arguments, std::vector<std::string>& environment,
                      const std::vector<int>& handedOn, int errorOutput) {
  std::vector<FileDescriptor> staged;
  for (const int descriptor : handedOn) {
    staged.emplace_back(::fcntl(descriptor, F_DUPFD_CLOEXEC, kFirstStagingDescriptor));
    if (!staged.back().isOpen()) return -errno;
  }
  const FileDescriptor stagedErrors(::fcntl(errorOutput, F_DUPFD_CLOEXEC, kFirstStagingDescriptor));
  if (!stagedErrors.isOpen()) return -errno;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  sigset_t allSignals;
  sigset_t noSignals;
  sigfillset(&allSignals);
  sigemptyset(&noSignals);
  ::posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setsigmask(&attributes, &noSignals);
  ::posix_spawnattr_setsigdefault(&attributes, &allSignals);
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO}) {
    ::posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", O_RDWR, 0);
  }
  ::posix_spawn_file_actions_adddup2(&actions, stagedErrors.get(), STDERR_FILENO);
  int target = STDERR_FILENO + 1;
  for (const auto& descriptor : staged) {
    ::posix_spawn_file_actions_adddup2(&actions, descriptor.get(), target++);
  }
  ::posix_spawn_file_actions_addclosefrom_np(&actions, target);
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  // Neither bubblewrap nor the launcher reads the app's environment (each command brings its
  // own), so only what a scope's command needs is passed in: the rest may hold secrets, and
  // settings meant for the app (a sanitizer's options naming a file the sandbox cannot see)
  // would stop the launcher.
  std::vector<char*> variables;
  for (auto& variable : environment) variables.push_back(variable.data());
  variables.push_back(nullptr);
  pid_t processId = 0;
  const int error = ::posix_spawn(&processId, pointers[0], &actions, &attributes, pointers.data(),
                                  variables.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  return error == 0 ? processId : -error;
}

// What bubblewrap (or the launcher, which shares its standard error) said, on one line and
// bounded, for the error of a sandbox that did not come up.
std::string complaintIn(int errorOutput) {
  constexpr std::size_t kMaxComplaint = 512;
  std::string text(kMaxComplaint, '\0');
  const auto length = ::pread(errorOutput, text.data(), text.size(), 0);
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  for (auto& character : text) {
    if (character == '\n' || character == '\r' || character == '\t') character = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The folder of the cgroup `processId` is in, beneath `cgroupRoot`, from its unified
// hierarchy's line ("0::/user.slice/..."); empty where there is none.
std::string cgroupFolderOf(pid_t processId, const std::string& cgroupRoot) {
  std::ifstream file("/proc/" + std::to_string(processId) + "/cgroup");
  for (std::string line; std::getline(file, line);) {
    constexpr std::string_view kUnified = "0::/";
    if (!line.starts_with(kUnified)) continue;
    const auto path = std::string_view(line).substr(kUnified.size());
    return path.empty() ? cgroupRoot : cgroupRoot + "/" + std::string(path);
  }
  return {};
}

}  // namespace

BubblewrapSandbox::BubblewrapSandbox(std::vector<std::string> bubblewrapArguments,
                                     const std::string& launcherPath,
                                     const std::vector<std::string>& launcherArguments,
                                     std::string_view filter, Bounds bounds,
                                     const std::optional<Scope>& scope)
    : bounds_(bounds) {
  FileDescriptor launcher(::open(launcherPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!launcher.isOpen()) {
    throw ChildProcessError::confinementFailed("opening the sandbox launcher", errno);
  }
  const auto program = fileHolding(filter, "storing the filter");
  auto [hello, launcherHello] = socketPair(SOCK_SEQPACKET, "connecting to the sandbox");
  const FileDescriptor errorOutput(::memfd_create("brivel-sandbox-errors", MFD_CLOEXEC));
  if (!errorOutput.isOpen()) {
    throw ChildProcessError::confinementFailed("starting the sandbox", errno);
  }
  // The launcher runs from its open file, so it need not be visible inside the sandbox.
  bubblewrapArguments.insert(
      bubblewrapArguments.end(),
      {"--", "/proc/self/fd/" + std::to_string(SandboxLaunchRequest::kExecutableDescriptor)});
  bubblewrapArguments.insert(bubblewrapArguments.end(), launcherArguments.begin(),
                             launcherArguments.end());
  std::vector<std::string> environment;
  if (scope) {
    bubblewrapArguments.insert(bubblewrapArguments.begin(), scope->command.begin(),
                               scope->command.end());
    environment = scope->environment;
  }
  static_assert(SandboxLaunchRequest::kHelloDescriptor == 3 &&
                SandboxLaunchRequest::kFilterDescriptor == 4 &&
                SandboxLaunchRequest::kExecutableDescriptor == 5);
  const std::vector<int> handedOn{launcherHello.get(), program.get(), launcher.get()};

  std::promise<pid_t> spawned;
  auto spawnResult = spawned.get_future();
  keeper_ = std::thread([&spawned, &handedOn, &errorOutput,
                         arguments = std::move(bubblewrapArguments),
                         environment = std::move(environment)]() mutable {
    const pid_t processId = spawnBubblewrap(arguments, environment, handedOn, errorOutput.get());
    // `spawned` and `handedOn` are the constructor's, gone once it has the value.
    spawned.set_value(processId);
    if (processId < 0) return;
    int status = 0;
    while (::waitpid(processId, &status, 0) < 0 && errno == EINTR) {
    }
  });
  const pid_t processId = spawnResult.get();
  launcherHello.reset();
  if (processId < 0) {
    keeper_.join();
    throw ChildProcessError::confinementFailed("starting bwrap", -processId);
  }
  // The launcher's greeting holds its end of a fresh pair; an end instead means the sandbox
  // did not come up.
  if (auto greeting = receiveDescriptors(hello.get(), 1); greeting && greeting->size() == 1) {
    requests_ = std::move(greeting->front());
  }
  if (!requests_.isOpen()) {
    keeper_.join();
    const auto complaint = complaintIn(errorOutput.get());
    throw ChildProcessError::confinementFailed(
        complaint.empty() ? std::string("starting the sandbox")
                          : "starting the sandbox (bwrap: " + complaint + ")",
        ECONNRESET);
  }
  // By now the scope's command has put itself in the cgroup and become bubblewrap.
  if (scope) cgroupFolder_ = cgroupFolderOf(processId, scope->cgroupRoot);
}

BubblewrapSandbox::~BubblewrapSandbox() {
  requests_.reset();
  keeper_.join();
}

bool BubblewrapSandbox::isRunning() const noexcept {
  pollfd watched{requests_.get(), POLLOUT, 0};
  return ::poll(&watched, 1, 0) >= 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

FileDescriptor BubblewrapSandbox::start(const platform::HostedCommand& command) const {
  const SandboxLaunchRequest request{command.workingDirectory, command.arguments,
                                     command.environment, bounds_.processes,
                                     bounds_.memoryBytes};
  const auto body = fileHolding(request.encode(), "handing the command to the sandbox");
  auto [control, launcherControl] = socketPair(SOCK_STREAM, "handing the command to the sandbox");
  std::vector<int> descriptors(static_cast<std::size_t>(SandboxLaunchRequest::Descriptor::count));
  const auto place = [&descriptors](SandboxLaunchRequest::Descriptor which, int descriptor) {
    descriptors[static_cast<std::size_t>(which)] = descriptor;
  };
  place(SandboxLaunchRequest::Descriptor::request, body.get());
  place(SandboxLaunchRequest::Descriptor::standardOutput, command.standardOutput);
  place(SandboxLaunchRequest::Descriptor::standardError, command.standardError);
  place(SandboxLaunchRequest::Descriptor::control, launcherControl.get());
  if (const int error = sendDescriptors(requests_.get(), descriptors); error != 0) {
    throw ChildProcessError::confinementFailed("handing the command to the sandbox", error);
  }
  return std::move(control);
}

}  // namespace brivel::agent
