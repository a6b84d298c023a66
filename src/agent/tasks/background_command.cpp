#include "agent/tasks/background_command.hpp"

#include "agent/env/execution_env.hpp"

namespace brivel::agent {

std::string runBackgroundCommand(const std::shared_ptr<ExecutionEnv>& env,
                                 const std::string& command, const std::string& outputPath,
                                 std::optional<int64_t> timeoutMs, const TaskWriter& writer,
                                 const std::shared_ptr<platform::CancellationSignal>& signal) {
  ExecutionEnvExecOptions options;
  options.timeoutMs = timeoutMs;
  options.hasTimeLimit = timeoutMs.has_value();
  options.workingDir = env->cwd();
  const auto result = env->execStreaming(
      command, options,
      [&](std::string_view chunk) {
        env->appendFile(outputPath, chunk);
        writer.write(chunk);
      },
      signal);
  std::string trailer;
  if (result.timedOut) {
    writer.write("[timed out]");
    trailer += "\n[timed out]";
  }
  if (result.cancelled) {
    writer.write("[cancelled]");
    trailer += "\n[cancelled]";
  }
  if (!result.timedOut && !result.cancelled && result.exitCode && *result.exitCode != 0) {
    const auto marker = "[exit code " + std::to_string(*result.exitCode) + "]";
    writer.write(marker);
    trailer += "\n" + marker;
  }
  if (!trailer.empty()) env->appendFile(outputPath, trailer);
  return outputPath;
}

}  // namespace brivel::agent
