#include "agent/tasks/background_command.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "agent/env/execution_env.hpp"
#include "agent/tasks/cancellable_sleep.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_observer.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::agent {
namespace {

// Rewrites the output file with its newest `maxBytes` from the start of a line (or of a
// character, in a line longer than that), under a line saying that the rest was cut; returns
// the file's new size.
std::size_t keepNewestOutput(const ExecutionEnv& env, const std::string& path,
                             std::size_t maxBytes) {
  auto content = env.readBinaryFile(path);
  if (content.size() <= maxBytes) return content.size();
  auto start = content.size() - maxBytes;
  const auto lineStart = content.find('\n', start);
  if (lineStart != std::string::npos && lineStart + 1 < content.size()) {
    start = lineStart + 1;
  } else {
    while (start < content.size() && platform::isUtf8ContinuationByte(content[start])) ++start;
  }
  content.replace(0, start, kBackgroundOutputCutLine);
  env.writeFile(path, content);
  return content.size();
}

}  // namespace

std::string runBackgroundCommand(const std::shared_ptr<ExecutionEnv>& env,
                                 const std::string& command, const std::string& outputPath,
                                 std::optional<int64_t> timeoutMs, const TaskWriter& writer,
                                 const std::shared_ptr<platform::CancellationSignal>& signal,
                                 std::size_t maxOutputBytes) {
  ExecutionEnvExecOptions options;
  options.hasTimeLimit = false;
  options.workingDir = env->cwd();
  // The command stops when the task is stopped or its time is up, whichever comes first.
  const auto commandSignal = std::make_shared<platform::CancellationSignal>();
  const platform::CancellationObserver taskStopped(*signal, [&] { commandSignal->cancel(); });
  const auto commandEnded = std::make_shared<platform::CancellationSignal>();
  std::atomic<bool> timedOut = false;
  std::jthread timer;
  if (timeoutMs) {
    timer = std::jthread([&, limit = std::chrono::milliseconds(*timeoutMs)] {
      try {
        sleepUnlessCancelled(limit, commandEnded);
      } catch (const platform::CancellationError&) {
        return;
      }
      timedOut = true;
      commandSignal->cancel();
    });
  }
  std::size_t fileBytes = 0;
  ProcessResult result;
  try {
    result = env->execStreaming(
        command, options,
        [&](std::string_view chunk) {
          env->appendFile(outputPath, chunk);
          fileBytes += chunk.size();
          // Cut only at twice the bound, so each byte is copied about once however long the
          // command runs.
          if (fileBytes > 2 * maxOutputBytes) {
            fileBytes = keepNewestOutput(*env, outputPath, maxOutputBytes);
          }
          writer.write(chunk);
        },
        commandSignal);
  } catch (...) {
    commandEnded->cancel();  // the timer is joined on the way out
    throw;
  }
  commandEnded->cancel();
  if (timer.joinable()) timer.join();
  const bool isTimedOut = timedOut || result.timedOut;
  const bool isCancelled = result.cancelled && !timedOut;
  std::string trailer;
  if (isTimedOut) {
    writer.write("[timed out]");
    trailer += "\n[timed out]";
  }
  if (isCancelled) {
    writer.write("[cancelled]");
    trailer += "\n[cancelled]";
  }
  if (!isTimedOut && !isCancelled && result.exitCode && *result.exitCode != 0) {
    const auto marker = "[exit code " + std::to_string(*result.exitCode) + "]";
    writer.write(marker);
    trailer += "\n" + marker;
  }
  if (!trailer.empty()) env->appendFile(outputPath, trailer);
  return outputPath;
}

}  // namespace brivel::agent
