#include "platform/process/child_process.hpp"

#include <poll.h>
#include <signal.h>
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
#include <vector>

#include "platform/cancellation_observer.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/process/child_process_error.hpp"
#include "platform/process/output_chunker.hpp"
#include "platform/process/pipe.hpp"
#include "platform/process/shell_spawn.hpp"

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

void writeWakeByte(int descriptor) noexcept {
  // A full pipe already wakes the loop, so a failed write loses nothing.
  const char byte = 1;
  if (::write(descriptor, &byte, 1) < 0) return;
}

void drainWakePipe(int descriptor) noexcept {
  std::array<char, 64> bytes{};
  while (::read(descriptor, bytes.data(), bytes.size()) > 0) {
  }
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

// The started shell. Until it is reaped its process id, which is also its group's id, cannot
// be taken by another process, so signalling the group is safe. Destroyed unreaped (when
// something threw), it kills the group and reaps the shell.
class ShellProcess {
 public:
  explicit ShellProcess(pid_t processId) : processId_(processId) {}
  ~ShellProcess() {
    if (isReaped_) return;
    signalGroup(SIGKILL);
    static_cast<void>(reap());
  }
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  [[nodiscard]] pid_t processId() const { return processId_; }
  void signalGroup(int signal) const { ::kill(-processId_, signal); }

  /// Waits for the shell's end and gives its wait status.
  int reap() {
    int status = 0;
    while (::waitpid(processId_, &status, 0) < 0 && errno == EINTR) {
    }
    isReaped_ = true;
    return status;
  }

 private:
  const pid_t processId_;
  bool isReaped_ = false;
};

// Supervises one started shell on the calling thread, from its start to its reaping.
class Supervision {
 public:
  Supervision(pid_t processId, Pipe standardOutput, Pipe standardError, int wakeDescriptor,
              const ChildProcessOptions& options, const ChildProcess::OutputHandler& onOutput)
      : shell_(processId),
        processDescriptor_(openProcessDescriptor(processId)),
        wakeDescriptor_(wakeDescriptor),
        options_(options),
        onOutput_(onOutput),
        streams_{Stream{OutputStream::standardOutput, std::move(standardOutput.readEnd),
                        OutputChunker(options.maxChunkBytes)},
                 Stream{OutputStream::standardError, std::move(standardError.readEnd),
                        OutputChunker(options.maxChunkBytes)}},
        buffer_(std::max<std::size_t>(options.readBufferBytes, 1)) {}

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

  // First, so it is destroyed last: a throw anywhere, even in the members' construction, still
  // kills the group and reaps the shell.
  ShellProcess shell_;
  FileDescriptor processDescriptor_;
  const int wakeDescriptor_;
  const ChildProcessOptions& options_;
  const ChildProcess::OutputHandler& onOutput_;
  std::array<Stream, 2> streams_;
  std::vector<char> buffer_;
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
    if (phase == Phase::running && hasExited_ && options_.killsGroupWhenShellEnds) {
      shell_.signalGroup(SIGKILL);
      phase = Phase::killed;
      giveUpAt = now + kDrainAfterKill;
    }
    if (phase == Phase::terminating && now >= killAt) {
      shell_.signalGroup(SIGKILL);
      phase = Phase::killed;
      giveUpAt = now + kDrainAfterKill;
    }
    if (phase == Phase::killed && now >= giveUpAt) break;

    std::array<pollfd, 4> watched{};
    std::size_t watchedCount = 0;
    const auto watch = [&](int descriptor) {
      watched[watchedCount++] = pollfd{descriptor, POLLIN, 0};
    };
    for (const auto& stream : streams_) {
      if (stream.descriptor.isOpen()) watch(stream.descriptor.get());
    }
    if (!hasExited_ && processDescriptor_.isOpen()) watch(processDescriptor_.get());
    if (phase == Phase::running) watch(wakeDescriptor_);

    std::optional<Clock::time_point> wakeAt;
    const auto wakeNoLaterThan = [&](Clock::time_point when) {
      wakeAt = wakeAt ? std::min(*wakeAt, when) : when;
    };
    if (phase == Phase::running && deadline) wakeNoLaterThan(*deadline);
    if (phase == Phase::terminating) wakeNoLaterThan(killAt);
    if (phase == Phase::killed) wakeNoLaterThan(giveUpAt);
    if (!hasExited_ && !processDescriptor_.isOpen()) wakeNoLaterThan(now + kExitPollInterval);

    const int ready =
        ::poll(watched.data(), static_cast<nfds_t>(watchedCount), pollTimeoutMs(wakeAt, now));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw ChildProcessError::resourceUnavailable("waiting for the command", errno);
    }
    for (std::size_t index = 0; index < watchedCount; ++index) {
      if (watched[index].revents == 0) continue;
      const int descriptor = watched[index].fd;
      if (descriptor == processDescriptor_.get()) {
        hasExited_ = true;
      } else if (descriptor == wakeDescriptor_) {
        drainWakePipe(wakeDescriptor_);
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
  const int status = shell_.reap();
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.terminatingSignal = WTERMSIG(status);
  return result;
}

void Supervision::readFrom(Stream& stream) {
  const auto count = ::read(stream.descriptor.get(), buffer_.data(), buffer_.size());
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
  if (hasExited_ || processDescriptor_.isOpen()) return;
  hasExited_ = hasExitedWithoutReaping(shell_.processId());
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
  // The pipe outlives the observer below, so the observer never writes to a closed pipe
  // (which would raise SIGPIPE).
  Pipe wake = Pipe::create();
  // The observer may run on any thread, the UI's included: its write must never block.
  if (!wake.writeEnd.setNonBlocking()) {
    throw ChildProcessError::resourceUnavailable("creating a pipe", errno);
  }
  const int wakeWriteEnd = wake.writeEnd.get();
  const CancellationObserver wakeOnCancel(cancellation,
                                          [wakeWriteEnd] { writeWakeByte(wakeWriteEnd); });
  if (cancellation.isCancelled()) {
    ChildProcessResult result;
    result.cancelled = true;
    return result;
  }

  Pipe standardOutput = Pipe::create();
  Pipe standardError = Pipe::create();
  const pid_t processId =
      spawnShell(options, standardOutput.writeEnd.get(), standardError.writeEnd.get());
  // Only the child may hold the write ends, so end of file means the command closed them.
  standardOutput.writeEnd.reset();
  standardError.writeEnd.reset();
  Supervision supervision(processId, std::move(standardOutput), std::move(standardError),
                          wake.readEnd.get(), options, onOutput);
  return supervision.superviseToEnd(cancellation);
}

}  // namespace brivel::platform
