#include "agent/env/posix_execution_env.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "agent/env/command_confinement.hpp"
#include "agent/env/output_capture.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/process/child_process.hpp"
#include "platform/process/child_process_error.hpp"
#include "platform/process/landlock_ruleset.hpp"

namespace brivel::agent {
namespace {

// Shells report a command ended by signal N as status 128 + N; the model reads it the same way.
constexpr int32_t kSignalStatusBase = 128;
constexpr std::string_view kDefaultTempPrefix = "tmp";

std::string currentDirectory() {
  std::error_code error;
  auto directory = std::filesystem::current_path(error);
  return error ? std::string(".") : directory.string();
}

}  // namespace

PosixExecutionEnv::PosixExecutionEnv(std::string cwd, PosixExecutionEnvSettings settings)
    : cwd_(cwd.empty() ? currentDirectory() : std::move(cwd)),
      settings_(std::move(settings)),
      temporaryDirectory_(settings_.temporaryDirectory) {
  temporaryDirectory_.removeItemsOlderThan(settings_.staleItemAge);
}

int64_t PosixExecutionEnv::effectiveTimeoutMs(std::optional<int64_t> requested) noexcept {
  if (!requested || *requested <= 0) return kDefaultTimeoutMs;
  return std::min(*requested, kMaxTimeoutMs);
}

bool PosixExecutionEnv::canConfineCommands() {
  return CommandConfinement::availableMechanism().has_value();
}

std::string PosixExecutionEnv::cwd() const { return cwd_; }

ProcessResult PosixExecutionEnv::exec(
    const std::string& command, const ExecutionEnvExecOptions& options,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  return run(command, options, nullptr, cancellation, Collection::separate);
}

ProcessResult PosixExecutionEnv::execStreaming(
    const std::string& command, const ExecutionEnvExecOptions& options,
    const OutputHandler& onOutput,
    const std::shared_ptr<platform::CancellationSignal>& cancellation) const {
  return run(command, options, &onOutput, cancellation, Collection::merged);
}

ProcessResult PosixExecutionEnv::run(
    const std::string& command, const ExecutionEnvExecOptions& options,
    const OutputHandler* onOutput,
    const std::shared_ptr<platform::CancellationSignal>& cancellation,
    Collection collection) const {
  platform::ChildProcessOptions childOptions;
  childOptions.shell = platform::ChildProcess::shellFromEnvironment();
  childOptions.command = command;
  childOptions.workingDirectory = options.workingDir.value_or(cwd_);
  if (options.env) childOptions.environmentOverrides = *options.env;
  if (options.hasTimeLimit) {
    childOptions.timeout = std::chrono::milliseconds(effectiveTimeoutMs(options.timeoutMs));
  }
  childOptions.killGracePeriod = kKillGracePeriod;

  using Channel = OutputCapture::Channel;
  OutputCapture capture(temporaryDirectory_, settings_.maxRetainedOutputBytes,
                        settings_.maxFullOutputBytes);
  const auto handleOutput = [&](platform::OutputStream stream, std::string_view chunk) {
    const bool isPrimary =
        collection == Collection::merged || stream == platform::OutputStream::standardOutput;
    capture.append(isPrimary ? Channel::primary : Channel::secondary, chunk);
    if (onOutput != nullptr && *onOutput) (*onOutput)(chunk);
  };

  // Without a caller's signal the command still needs one to wait on; nothing fires it.
  platform::CancellationSignal neverCancelled;
  auto& signal = cancellation ? *cancellation : neverCancelled;
  platform::ChildProcessResult outcome;
  try {
    std::optional<platform::LandlockRuleset> ruleset;
    if (settings_.confineCommands) {
      const auto writable =
          CommandConfinement::writableDirectories(cwd_, temporaryDirectory_.path());
      const auto mechanism = CommandConfinement::availableMechanism();
      const auto bubblewrap = mechanism == ConfinementMechanism::bubblewrap
                                  ? CommandConfinement::bubblewrapPath()
                                  : std::nullopt;
      if (mechanism == ConfinementMechanism::landlock) {
        ruleset.emplace(writable, CommandConfinement::writableDeviceFiles());
        childOptions.landlock = &*ruleset;
      } else if (bubblewrap) {
        childOptions.launcher = CommandConfinement::bubblewrapLauncher(
            *bubblewrap, writable, childOptions.workingDirectory);
      } else {
        throw AgentError::network(NetworkFailure::unknown(
            "spawn: " + std::string(CommandConfinement::kUnavailableMessage)));
      }
    }
    outcome = platform::ChildProcess::run(childOptions, handleOutput, signal);
  } catch (const platform::ChildProcessError& error) {
    throw AgentError::network(NetworkFailure::unknown(std::string("spawn: ") + error.what()));
  }

  ProcessResult result;
  result.fullOutputPath = capture.finish();
  result.fullOutputError = capture.fullOutputError();
  result.truncated = capture.isTruncated();
  result.droppedLineFeeds = capture.droppedLineFeeds();
  result.standardOutput = std::move(capture.text(Channel::primary));
  result.standardError = std::move(capture.text(Channel::secondary));
  if (outcome.exitCode) {
    result.exitCode = static_cast<int32_t>(*outcome.exitCode);
  } else if (outcome.terminatingSignal) {
    result.exitCode = kSignalStatusBase + static_cast<int32_t>(*outcome.terminatingSignal);
  }
  result.timedOut = outcome.timedOut;
  result.cancelled = outcome.cancelled;
  return result;
}

std::string PosixExecutionEnv::createTempDir(const std::optional<std::string>& prefix) const {
  return temporaryDirectory_.createDirectory(prefix.value_or(std::string(kDefaultTempPrefix)));
}

std::string PosixExecutionEnv::createTempFile(const std::optional<std::string>& prefix,
                                              const std::optional<std::string>& suffix) const {
  return temporaryDirectory_
      .createFile(prefix.value_or(std::string(kDefaultTempPrefix)), suffix.value_or(""))
      .path;
}

void PosixExecutionEnv::cleanup() const noexcept {}

}  // namespace brivel::agent
