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
  std::size_t keptBytes = 0;
  const auto result = env->execStreaming(
      command, options,
      [&](std::string_view chunk) {
        // Only whole chunks, so the file never ends inside a character.
        if (keptBytes + chunk.size() <= kMaxBackgroundOutputBytes) {
          env->appendFile(outputPath, chunk);
        } else if (keptBytes <= kMaxBackgroundOutputBytes) {
          env->appendFile(outputPath, kBackgroundOutputCutLine);
        }
        keptBytes += chunk.size();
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
