#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "agent/env/execution_env.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {

/// Runs `command`, and where the run throws fails the test with what it threw: none then.
inline std::optional<ProcessResult> execReporting(
    const ExecutionEnv& env, const std::string& command,
    const ExecutionEnvExecOptions& options = {},
    const std::shared_ptr<platform::CancellationSignal>& cancellation = nullptr) {
  try {
    return env.exec(command, options, cancellation);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "running `" << command << "` threw: " << error.what();
  }
  return std::nullopt;
}

/// A command run without a time limit on a thread of its own until stopped: stopped and
/// waited for on every way out of a test, so that a failing test reports its failure, and
/// what the run threw, instead of ending the process.
class BackgroundCommand {
 public:
  BackgroundCommand(const ExecutionEnv& env, std::string command)
      : thread_([this, &env, command = std::move(command)] {
          ExecutionEnvExecOptions untimed;
          untimed.hasTimeLimit = false;
          result_ = execReporting(env, command, untimed, stop_);
        }) {}
  ~BackgroundCommand() { static_cast<void>(stop()); }
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;

  /// Cancels the command and waits for its run: its result, or none where the run threw.
  const std::optional<ProcessResult>& stop() {
    stop_->cancel();
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  const std::shared_ptr<platform::CancellationSignal> stop_ =
      std::make_shared<platform::CancellationSignal>();
  std::optional<ProcessResult> result_;
  std::thread thread_;
};

}  // namespace brivel::agent
