#include "platform/process/child_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/cancellation_observer.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/process/child_host.hpp"
#include "platform/process/child_process_error.hpp"
#include "platform/process/output_chunker.hpp"
#include "platform/process/pipe.hpp"
#include "platform/process/shell_spawn.hpp"
#include "platform/process/wake_descriptor.hpp"

namespace brivel::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kFallbackShell = "/bin/sh";
// A longer limit is treated as this one, so adding it to the clock cannot overflow.
constexpr auto kLongestTimeout = std::chrono::hours(24 * 365 * 10);
// After SIGKILL the group dies at once; only a process that left the group can keep the
// pipes open, and it is not waited for longer than this.
constexpr auto kDrainAfterKill = milliseconds(250);
// A pipe holds this much unless it was enlarged, so a larger read would rarely fill.
constexpr std::size_t kMaxReadBytes = 64 * 1024;
// Only where pidfd_open is unavailable is the shell's end looked for by polling.
constexpr auto kExitPollInterval = milliseconds(10);

// A descriptor that becomes readable when the process ends, without reaping it; closed when
// the kernel has no pidfd_open (the end is then polled for).
FileDescriptor openProcessDescriptor(pid_t processId) {
#ifdef SYS_pidfd_open
  const long descriptor = ::syscall(SYS_pidfd_open, processId, 0);
  if (descriptor >= 0) return FileDescriptor(static_cast<int>(descriptor));
#endif
  return {};
}

bool hasExitedWithoutReaping(pid_t processId) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(processId), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;
  }
  return info.si_pid == processId;
}

int pollTimeoutMs(std::optional<Clock::time_point> wakeAt, Clock::time_point now) {
  if (!wakeAt) return -1;
  if (*wakeAt <= now) return 0;
  const auto remaining = std::chrono::ceil<milliseconds>(*wakeAt - now).count();
  return static_cast<int>(std::min<milliseconds::rep>(remaining, INT_MAX));
}

std::optional<Clock::time_point> deadlineFor(const std::optional<milliseconds>& timeout,
                                             Clock::time_point start) {
  if (!timeout) return std::nullopt;
  return start + std::clamp<milliseconds>(*timeout, milliseconds(0), kLongestTimeout);
}

// The started shell: a child of this process, or a command of a host (see ChildHost). Until a
// child is reaped its process id, which is also its group's id, cannot be taken by another
// process, so signalling the group is safe. Destroyed before its end was taken (when something
// threw), it kills the command and waits for its end.
class ShellProcess {
 public:
  explicit ShellProcess(StartedShell started)
      : processId_(started.processId),
        endDescriptor_(started.endDescriptor.isOpen() ? std::move(started.endDescriptor)
                                                      : openProcessDescriptor(processId_)) {}
  explicit ShellProcess(FileDescriptor control)
      : endDescriptor_(std::move(control)), isHosted_(true) {}
  ~ShellProcess() {
    if (isReaped_) return;
    signalGroup(SIGKILL);
    static_cast<void>(reap());
  }
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  /// 0 for a hosted command, whose processes this process cannot see.
  [[nodiscard]] pid_t processId() const { return processId_; }
  /// Readable once the shell has ended; closed where the kernel has no pidfd_open (then
  /// hasEnded() is polled).
  [[nodiscard]] const FileDescriptor& endDescriptor() const { return endDescriptor_; }

  void signalGroup(int signal) const {
    if (!isHosted_) {
      ::kill(-processId_, signal);
      return;
    }
    // A host that has gone has taken the command with it, so a failed write loses nothing.
    [[maybe_unused]] const auto sent =
        ::send(endDescriptor_.get(), &signal, sizeof signal, MSG_NOSIGNAL);
  }

  /// Whether the shell has ended, without blocking and without reaping a child.
  [[nodiscard]] bool hasEnded() {
    if (!isHosted_) return hasExitedWithoutReaping(processId_);
    return receiveHostedOutcome(MSG_DONTWAIT);
  }

  /// Waits for the shell's end and gives how it went; absent when the host ended before the
  /// command could be seen to end.
  std::optional<HostedOutcome> reap() {
    isReaped_ = true;
    if (isHosted_) {
      while (!receiveHostedOutcome(0)) {
      }
      return hostedOutcome_;
    }
    int status = 0;
    while (::waitpid(processId_, &status, 0) < 0 && errno == EINTR) {
    }
    return HostedOutcome{HostedOutcome::Kind::ended, status};
  }

 private:
  // Takes the host's outcome, or the end of the connection; false while neither has come.
  bool receiveHostedOutcome(int flags) {
    if (hasHostedOutcome_) return true;
    HostedOutcome outcome;
    const auto received =
        ::recv(endDescriptor_.get(), &outcome, sizeof outcome, flags | MSG_WAITALL);
    if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (received == static_cast<ssize_t>(sizeof outcome)) hostedOutcome_ = outcome;
    hasHostedOutcome_ = true;
    return true;
  }

  const pid_t processId_ = 0;
  FileDescriptor endDescriptor_;
  const bool isHosted_ = false;
  bool isReaped_ = false;
  bool hasHostedOutcome_ = false;
  std::optional<HostedOutcome> hostedOutcome_;
};

// The status of a shell that ran, or the error of one a host could not start.
int statusOf(const std::optional<HostedOutcome>& outcome, const ChildProcessOptions& options) {
  if (!outcome) throw ChildProcessError::hostEnded();
  switch (outcome->kind) {
    case HostedOutcome::Kind::ended:
      return outcome->value;
    case HostedOutcome::Kind::workingDirectoryUnavailable:
      throw ChildProcessError::workingDirectoryUnavailable(options.workingDirectory,
                                                           outcome->value);
    case HostedOutcome::Kind::confinementFailed:
      throw ChildProcessError::confinementFailed("applying the confinement", outcome->value);
    case HostedOutcome::Kind::programUnavailable:
      break;
  }
  throw ChildProcessError::shellUnavailable(options.shell, outcome->value);
}

// Supervises one started shell on the calling thread, from its start to its reaping.
class Supervision {
 public:
  // `standardError` is closed when standard error goes into the pipe of standard output.
  Supervision(ShellProcess& shell, FileDescriptor standardOutput, FileDescriptor standardError,
              const WakeDescriptor& wake, const ChildProcessOptions& options,
              const ChildProcess::OutputHandler& onOutput)
      : shell_(shell),
        wake_(wake),
        options_(options),
        onOutput_(onOutput),
        streams_{Stream{OutputStream::standardOutput, std::move(standardOutput),
                        OutputChunker(options.maxChunkBytes)},
                 Stream{OutputStream::standardError, std::move(standardError),
                        OutputChunker(options.maxChunkBytes)}},
        bufferSize_(std::clamp<std::size_t>(options.readBufferBytes, 1, kMaxReadBytes)) {}

  ChildProcessResult superviseToEnd(CancellationSignal& cancellation);

 private:
  enum class Phase { running, terminating, killed };

  struct Stream {
    OutputStream stream;
    FileDescriptor descriptor;
    OutputChunker chunker;
  };

  [[nodiscard]] bool isDrained() const {
    return !streams_[0].descriptor.isOpen() && !streams_[1].descriptor.isOpen();
  }

  void readFrom(Stream& stream);
  void closeStream(Stream& stream);
  void noteExitIfPolling();

  ShellProcess& shell_;
  const WakeDescriptor& wake_;
  const ChildProcessOptions& options_;
  const ChildProcess::OutputHandler& onOutput_;
  std::array<Stream, 2> streams_;
  std::size_t bufferSize_;
  // On the stack, not the heap: a block this large taken and given back per run made the
  // allocator grow and trim its heap each time. Every read says how much it filled, so the
  // buffer is never cleared.
  std::array<char, kMaxReadBytes> buffer_;
  bool hasExited_ = false;
};

ChildProcessResult Supervision::superviseToEnd(CancellationSignal& cancellation) {
  ChildProcessResult result;
  result.processId = static_cast<int>(shell_.processId());
  const auto deadline = deadlineFor(options_.timeout, Clock::now());
  auto phase = Phase::running;
  Clock::time_point killAt;
  Clock::time_point giveUpAt;
  bool isWoken = false;
  const auto killGroup = [&](Clock::time_point now) {
    shell_.signalGroup(SIGKILL);
    phase = Phase::killed;
    giveUpAt = now + kDrainAfterKill;
  };

  for (;;) {
    if (hasExited_ && isDrained()) break;
    const auto now = Clock::now();
    if (phase == Phase::running) {
      if (isWoken || cancellation.isCancelled()) {
        result.cancelled = true;
      } else if (deadline && now >= *deadline) {
        result.timedOut = true;
      }
      if (result.cancelled || result.timedOut) {
        shell_.signalGroup(SIGTERM);
        phase = Phase::terminating;
        killAt = now + options_.killGracePeriod;
      }
    }
    if (phase == Phase::running && hasExited_ && options_.killsGroupWhenShellEnds) killGroup(now);
    if (phase == Phase::terminating && now >= killAt) killGroup(now);
    if (phase == Phase::killed && now >= giveUpAt) break;

    std::array<pollfd, 4> watched{};
    std::size_t watchedCount = 0;
    const auto watch = [&](int descriptor) {
      watched[watchedCount++] = pollfd{descriptor, POLLIN, 0};
    };
    for (const auto& stream : streams_) {
      if (stream.descriptor.isOpen()) watch(stream.descriptor.get());
    }
    if (!hasExited_ && shell_.endDescriptor().isOpen()) watch(shell_.endDescriptor().get());
    if (phase == Phase::running) watch(wake_.get());

    std::optional<Clock::time_point> wakeAt;
    const auto wakeNoLaterThan = [&](Clock::time_point when) {
      wakeAt = wakeAt ? std::min(*wakeAt, when) : when;
    };
    if (phase == Phase::running && deadline) wakeNoLaterThan(*deadline);
    if (phase == Phase::terminating) wakeNoLaterThan(killAt);
    if (phase == Phase::killed) wakeNoLaterThan(giveUpAt);
    if (!hasExited_ && !shell_.endDescriptor().isOpen()) wakeNoLaterThan(now + kExitPollInterval);

    const int ready =
        ::poll(watched.data(), static_cast<nfds_t>(watchedCount), pollTimeoutMs(wakeAt, now));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw ChildProcessError::resourceUnavailable("waiting for the command", errno);
    }
    for (std::size_t index = 0; index < watchedCount; ++index) {
      if (watched[index].revents == 0) continue;
      const int descriptor = watched[index].fd;
      if (descriptor == shell_.endDescriptor().get()) {
        hasExited_ = shell_.hasEnded();
      } else if (descriptor == wake_.get()) {
        wake_.clear();
        isWoken = true;
      } else {
        for (auto& stream : streams_) {
          if (stream.descriptor.get() == descriptor) readFrom(stream);
        }
      }
    }
    noteExitIfPolling();
  }

  // Members of a stopped group that hold no pipe may still be alive.
  if (phase != Phase::running || options_.killsGroupWhenShellEnds) shell_.signalGroup(SIGKILL);
  for (auto& stream : streams_) {
    if (stream.descriptor.isOpen()) closeStream(stream);
  }
  const int status = statusOf(shell_.reap(), options_);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.terminatingSignal = WTERMSIG(status);
  return result;
}

void Supervision::readFrom(Stream& stream) {
  const auto count = ::read(stream.descriptor.get(), buffer_.data(), bufferSize_);
  if (count > 0) {
    const auto emit = [&](std::string_view chunk) {
      if (onOutput_) onOutput_(stream.stream, chunk);
    };
    stream.chunker.append(std::string_view(buffer_.data(), static_cast<std::size_t>(count)), emit);
    return;
  }
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  closeStream(stream);
}

void Supervision::closeStream(Stream& stream) {
  stream.descriptor.reset();
  stream.chunker.finish([&](std::string_view chunk) {
    if (onOutput_) onOutput_(stream.stream, chunk);
  });
}

void Supervision::noteExitIfPolling() {
  if (hasExited_ || shell_.endDescriptor().isOpen()) return;
  hasExited_ = shell_.hasEnded();
}

}  // namespace

std::string ChildProcess::shellFromEnvironment() {
  const char* shell = std::getenv("SHELL");
  return shell != nullptr && *shell != '\0' ? std::string(shell) : std::string(kFallbackShell);
}

ChildProcessResult ChildProcess::run(const ChildProcessOptions& options,
                                     const OutputHandler& onOutput,
                                     CancellationSignal& cancellation) {
  checkSpawnable(options);
  // It outlives the observer below, so the observer never writes to a closed descriptor (a
  // closed pipe would raise SIGPIPE).
  const WakeDescriptor wake = WakeDescriptor::create();
  const CancellationObserver wakeOnCancel(cancellation, [&wake] { wake.wake(); });
  if (cancellation.isCancelled()) {
    ChildProcessResult result;
    result.cancelled = true;
    return result;
  }

  Pipe standardOutput = Pipe::create();
  std::optional<Pipe> standardError;
  if (!options.mergesStandardError) standardError = Pipe::create();
  const int outputWriteEnd = standardOutput.writeEnd.get();
  const int errorWriteEnd = standardError ? standardError->writeEnd.get() : outputWriteEnd;
  // Before the supervision, so it is destroyed after it: a throw anywhere, even in the
  // supervision's construction, still kills the command and waits for its end.
  ShellProcess shell = options.host != nullptr
                           ? ShellProcess(startHostedShell(options, outputWriteEnd, errorWriteEnd))
                           : ShellProcess(spawnShell(options, outputWriteEnd, errorWriteEnd));
  // Only the command may hold the write ends, so end of file means it closed them.
  standardOutput.writeEnd.reset();
  FileDescriptor errorReadEnd;
  if (standardError) {
    standardError->writeEnd.reset();
    errorReadEnd = std::move(standardError->readEnd);
  }
  Supervision supervision(shell, std::move(standardOutput.readEnd), std::move(errorReadEnd), wake,
                          options, onOutput);
  return supervision.superviseToEnd(cancellation);
}

}  // namespace brivel::platform
