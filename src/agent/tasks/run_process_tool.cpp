/*
 * Turns a model's request for a long-running shell command into a background task and answers with
 * the task id and output path. Arguments are checked first, then an output directory is made, and
 * the command goes to the task manager as a callback that runs it under the task's own
 * cancellation signal. The prompt texts tell the model to follow up with TaskStatus and TaskStop,
 * using that id.
 */
#include "agent/tasks/run_process_tool.hpp"

#include "agent/env/execution_env.hpp"
#include "agent/tasks/background_command.hpp"
#include "agent/tasks/task_manager.hpp"
#include "agent/tasks/task_output_directory.hpp"
#include "agent/tasks/task_texts.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

std::string RunProcessTool::description() const {
  return "Start a long-running shell command in the background";
}

JSONValue RunProcessTool::parameters() const {
  return JSONValue::object(
      {{"type", "object"},
       {"properties",
        JSONValue::object(
            {{"command", toolParameter("string", "Shell command to run in the background.")},
             {"summary",
              toolParameter("string",
                            "Short description of what this command does (shown in task list).")},
             {"timeout",
              toolParameter(
                  "integer",
                  "Optional time limit in seconds. Without it the process runs until it exits "
                  "or is stopped with TaskStop.")}})},
       {"required", JSONValue::array({"command"})}});
}

std::string RunProcessTool::promptSnippet() const {
  return "Start a long-running background shell process";
}

std::vector<std::string> RunProcessTool::promptGuidelines() const {
  return {"Use Monitor for: servers, watchers, build processes, log tailing, or any command "
          "that runs continuously.",
          "Do NOT use Monitor for one-shot commands where you need the output immediately "
          "\xE2\x80\x94 use bash instead.",
          "Use TaskStatus to check output; use TaskStop to stop the process."};
}

// Bad arguments come back as "Error: " results before a directory or task exists. The call's own
// signal and update handler are ignored; a stop reaches the command through the signal passed to
// the callback.
AgentToolResult RunProcessTool::execute(
    const std::string& toolCallId, const JSONValue& args,
    const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& /*onUpdate*/,
    const std::shared_ptr<platform::CancellationSignal>& /*signal*/) const {
  const auto command = stringArgument(args, "command");
  if (!command || command->empty()) return taskToolResult("Error: command is required");
  std::optional<int64_t> timeoutMs;
  if (const auto* object = args.getIf<JSONValue::Object>()) {
    const auto found = object->find("timeout");
    if (found != object->end() && !found->second.isNull()) {
      // A value not held as int64_t is refused rather than rounded. The range is tested before the
      // multiplication, so 90 becomes 90000 ms. 0 is accepted and stays distinct from a missing or
      // null timeout, which leaves timeoutMs empty.
      const auto* seconds = found->second.getIf<int64_t>();
      if (seconds == nullptr || *seconds < 0 || *seconds > kMaxTaskTimeoutSeconds) {
        return taskToolResult("Error: timeout must be a whole number of seconds from 0 to " +
                              std::to_string(kMaxTaskTimeoutSeconds));
      }
      timeoutMs = *seconds * 1000;
    }
  }
  auto summary = stringArgument(args, "summary");
  // The limit counts graphemes, not bytes, so a long command is not cut inside a character.
  if (!summary) summary = std::string(platform::prefixGraphemes(*command, 60));
  TaskOutputDirectory directory(*env, "monitor-");
  const auto& outputPath = directory.outputPath();
  // The callback can outlive this call, so it holds its own copies of the command and the path and
  // shares ownership of env.
  const auto process = taskManager_->run(
      *summary, toolCallId,
      [env, commandText = *command, outputPath, timeoutMs](
          const TaskWriter& writer, const std::shared_ptr<platform::CancellationSignal>& taskSignal) {
        return std::optional<std::string>(
            runBackgroundCommand(env, commandText, outputPath, timeoutMs, writer, taskSignal));
      },
      outputPath);
  // Comes after run has returned, so a throw from run leaves the directory unkept.
  directory.keep();
  return taskToolResult(
      "Monitor started (task " + process.id + "). Output: " + outputPath +
          "\nThe process is running in the background. Use TaskStatus(\"" + process.id +
          "\") to check output at any time.\nBriefly tell the user what you started and end "
          "your response.",
      JSONValue::object({{"taskId", process.id}, {"outputPath", outputPath}}));
}

}  // namespace brivel::agent
