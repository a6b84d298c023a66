#pragma once

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cancellation_signal.hpp"
#include "platform/process/child_process.hpp"
#include "support/answer_bound.hpp"

namespace brivel::platform {

/// The output and result of one ChildProcess run, for tests.
struct ChildProcessCapture {
  std::string standardOutput;
  std::string standardError;
  std::vector<std::string> chunks;
  ChildProcessResult result;
};

inline ChildProcessOptions shellCommand(std::string command) {
  ChildProcessOptions options;
  options.command = std::move(command);
  return options;
}

inline ChildProcessCapture runCapturing(const ChildProcessOptions& options,
                                        CancellationSignal& cancellation) {
  ChildProcessCapture capture;
  capture.result = ChildProcess::run(
      options,
      [&](OutputStream stream, std::string_view chunk) {
        (stream == OutputStream::standardOutput ? capture.standardOutput : capture.standardError)
            .append(chunk);
        capture.chunks.emplace_back(chunk);
      },
      cancellation);
  return capture;
}

inline ChildProcessCapture runCapturing(const ChildProcessOptions& options) {
  CancellationSignal cancellation;
  return runCapturing(options, cancellation);
}

/// Whether the process (a positive id) or process group (a negative one) has disappeared
/// within a generous bound. Killed descendants that outlived the shell are reaped by the
/// system's init, not by the run, and no notification tells when: this polls, and only a
/// process that survives its kill makes it fail.
inline bool waitUntilGone(int killTarget) {
  const auto giveUpAt = std::chrono::steady_clock::now() + test_support::kAnswerBound;
  while (::kill(killTarget, 0) == 0 || errno != ESRCH) {
    if (std::chrono::steady_clock::now() > giveUpAt) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace brivel::platform
