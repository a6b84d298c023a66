/*
 * Registers a shell command as a background task that first waits for its run time and then
 * executes with a time limit. The run time is checked and turned into an absolute millisecond
 * value, the time-out is settled, and both are captured by the callback given to the task manager.
 * The callback works out the remaining wait when it starts, sleeps, and then runs the command. The
 * same task signal serves the wait and the command, so one stop request covers both phases.
 */
#include "agent/tasks/schedule_process_tool.hpp"

#include <chrono>
#include <cmath>
#include <string>
#include <variant>

#include "agent/env/execution_env.hpp"
#include "agent/tasks/background_command.hpp"
#include "agent/tasks/cancellable_sleep.hpp"
#include "agent/tasks/run_at.hpp"
#include "agent/tasks/task_manager.hpp"
#include "agent/tasks/task_output_directory.hpp"
#include "agent/tasks/task_texts.hpp"
#include "platform/clock.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// The time-out in whole seconds: an integer as given, a fraction cut toward zero, anything
// else the default; nothing when it lies outside the accepted range.
std::optional<int64_t> scheduleTimeoutSeconds(const JSONValue& args) {
  // The arguments must be a JSON object, as the pointer is used without a test. execute calls this
  // after it has read "command" and "run_at" from them.
  const auto* object = args.getIf<JSONValue::Object>();
  const auto found = object->find("timeout");
  if (found == object->end()) return ScheduleProcessTool::kDefaultTimeoutSeconds;
  double seconds = 0;
  // Both number forms are brought to a double so that one range test serves them: 90 stays 90 and
  // 90.9 becomes 90. A null or a string matches neither form and takes the default.
  if (const auto* whole = found->second.getIf<int64_t>()) {
    seconds = static_cast<double>(*whole);
  } else if (const auto* fraction = found->second.getIf<double>()) {
    seconds = std::trunc(*fraction);
  } else {
    return ScheduleProcessTool::kDefaultTimeoutSeconds;
  }
  // Written as a negated "inside the range" test because NaN fails both comparisons and is refused
  // this way. It also keeps the cast below within what int64_t can hold.
  if (!(seconds >= 0 && seconds <= static_cast<double>(kMaxTaskTimeoutSeconds))) {
    return std::nullopt;
  }
  return static_cast<int64_t>(seconds);
}

}  // namespace

std::string ScheduleProcessTool::description() const {
  return "Schedule a shell command to run at a future time (with a timeout)";
}

JSONValue ScheduleProcessTool::parameters() const {
  // The description of "timeout" spells out the default as text, so it has to be changed together
  // with kDefaultTimeoutSeconds.
  return JSONValue::object(
      {{"type", "object"},
       {"properties",
        JSONValue::object(
            {{"command", toolParameter("string", "Shell command to run when the schedule fires.")},
             {"run_at",
              toolParameter("string",
                            "When to run. ISO 8601 (\"2025-06-01T09:00:00Z\") or relative: "
                            "\"in 5 minutes\", \"in 2 hours\", \"in 1 day\".")},
             {"timeout",
              toolParameter("integer",
                            "Timeout in seconds. Default: 300 (5 minutes). On "
                            "timeout the process is terminated and \"[timed out]\" is "
                            "appended to its output.")},
             {"summary", toolParameter("string",
                                       "Short label for the task list (e.g. \"nightly log "
                                       "rotation\").")}})},
       {"required", JSONValue::array({"command", "run_at"})}});
}

std::string ScheduleProcessTool::promptSnippet() const {
  return "Schedule a shell command to run at a specific future time";
}

std::vector<std::string> ScheduleProcessTool::promptGuidelines() const {
  return {"Use ScheduleProcess for: timed cron-style tasks (log rotation, build / deploy "
          "kick-off, scheduled reminders).",
          "If the scheduled work needs LLM reasoning, use ScheduleAgent instead.",
          "Always provide a `timeout` long enough for the worst-case run; default is 5 minutes.",
          "`run_at` accepts ISO 8601 (\"2025-06-01T09:00:00Z\") or relative (\"in 30 minutes\", "
          "\"in 2 hours\").",
          "Schedules are session-local and lost on app restart.",
          "Use TaskStop to cancel before fire; use TaskStatus to read output after."};
}

// Errors are returned before the output directory is made, so a refused call leaves neither a
// directory nor a task. The call's own signal is ignored, since the task has its own.
AgentToolResult ScheduleProcessTool::execute(
    const std::string& toolCallId, const JSONValue& args,
    const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& /*onUpdate*/,
    const std::shared_ptr<platform::CancellationSignal>& /*signal*/) const {
  const auto command = stringArgument(args, "command");
  const auto runAt = stringArgument(args, "run_at");
  if (!command || !runAt || command->empty()) {
    return taskToolResult("Error: command and run_at are required");
  }
  // The variant holds either the run time or the finished error text, which is passed on
  // unchanged. With a clock at 1000000, "in 5 minutes" gives 1300000.
  const auto checked = checkedRunAt(*runAt, platform::currentTimeMs());
  if (const auto* error = std::get_if<std::string>(&checked)) return taskToolResult(*error);
  const auto fireAt = std::get<int64_t>(checked);
  const auto timeoutSeconds = scheduleTimeoutSeconds(args);
  if (!timeoutSeconds) {
    return taskToolResult("Error: timeout must be from 0 to " +
                          std::to_string(kMaxTaskTimeoutSeconds) + " seconds.");
  }
  // One text serves the summary, the answer and the "fireAt" detail, so they agree on the time.
  const auto fireText = formatDate(fireAt);
  auto summary = stringArgument(args, "summary");
  if (!summary) {
    summary = "scheduled: " + std::string(platform::prefixGraphemes(*command, 50)) + " @ " + fireText;
  }
  TaskOutputDirectory directory(*env, "schedule-process-");
  const auto& outputPath = directory.outputPath();
  // Everything the callback needs is captured by value or shared ownership, because it runs on
  // after this call's locals are gone. The default time-out of 300 seconds is captured as 300000
  // ms.
  const auto process = taskManager_->run(
      *summary, toolCallId,
      [env, commandText = *command, outputPath, fireAtMs = fireAt,
       timeoutMs = *timeoutSeconds * 1000](
          const TaskWriter& writer, const std::shared_ptr<platform::CancellationSignal>& taskSignal) {
        // The delay is taken from the absolute run time when the task starts, so time lost before
        // that is not added: due at 10000 with the clock at 4000 means a wait of 6000 ms. A time
        // already reached runs at once.
        const auto delay = fireAtMs - platform::currentTimeMs();
        if (delay > 0) sleepUnlessCancelled(std::chrono::milliseconds(delay), taskSignal);
        return std::optional<std::string>(
            runBackgroundCommand(env, commandText, outputPath, timeoutMs, writer, taskSignal));
      },
      outputPath);
  // Keeps the directory once the task that writes there has been registered.
  directory.keep();
  return taskToolResult(
      "ScheduleProcess (task " + process.id + "): will run at " + fireText + " (timeout " +
          std::to_string(*timeoutSeconds) +
          "s).\nSession-only \xE2\x80\x94 not persisted across restarts. Use TaskStop(\"" +
          process.id + "\") to cancel.",
      JSONValue::object({{"taskId", process.id}, {"fireAt", fireText}, {"outputPath", outputPath}}));
}

}  // namespace brivel::agent
