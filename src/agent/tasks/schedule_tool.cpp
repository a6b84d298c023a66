/*
 * Registers a sub-agent run as a background task that waits until a given time. The call checks
 * its arguments, takes a blueprint of the parent harness and hands both to the task manager inside
 * a callback. After the wait the callback builds the sub-agent from the blueprint, runs one prompt
 * through it and passes the result back as the path of the answer. The parent harness itself is
 * not needed at that point, as the callback works from the captured blueprint.
 */
#include "agent/tasks/schedule_tool.hpp"

#include <chrono>
#include <string>
#include <variant>

#include "agent/env/execution_env.hpp"
#include "agent/tasks/cancellable_sleep.hpp"
#include "agent/tasks/run_at.hpp"
#include "agent/tasks/spawn_sub_harness_from_blueprint.hpp"
#include "agent/tasks/sub_agent_turn.hpp"
#include "agent/tasks/task_manager.hpp"
#include "agent/tasks/task_output_directory.hpp"
#include "agent/tasks/task_texts.hpp"
#include "platform/clock.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

std::string ScheduleTool::description() const {
  return "Schedule an agent to run at a future time";
}

JSONValue ScheduleTool::parameters() const {
  return JSONValue::object(
      {{"type", "object"},
       {"properties",
        JSONValue::object(
            {{"prompt",
              toolParameter("string",
                            "The task for the agent to perform when the schedule fires.")},
             {"instructions",
              toolParameter("string", "System prompt defining the agent's role and constraints.")},
             {"run_at",
              toolParameter("string",
                            "When to run. ISO 8601 (\"2025-06-01T09:00:00Z\") or relative: "
                            "\"in 5 minutes\", \"in 2 hours\", \"in 1 day\".")},
             {"context", toolParameter("string", "\"fresh\" (default) or \"fork\".")}})},
       {"required", JSONValue::array({"prompt", "instructions", "run_at"})}});
}

std::string ScheduleTool::promptSnippet() const {
  return "Schedule an agent to run at a specific future time";
}

std::vector<std::string> ScheduleTool::promptGuidelines() const {
  return {"Use ScheduleAgent to run an agent at a specific future time or after a delay.",
          "If the scheduled work is a deterministic shell command rather than LLM reasoning, use "
          "ScheduleProcess instead.",
          "Schedules are session-local and will be lost if the app restarts.",
          "`run_at` accepts: ISO 8601 datetime (\"2025-06-01T09:00:00Z\") or relative time (\"in "
          "30 minutes\", \"in 2 hours\", \"in 1 day\").",
          "After ScheduleAgent returns a task ID, use TaskStatus to check if the agent has run "
          "yet."};
}

// The order matters: argument errors return first, then the directory is made and the blueprint
// taken, and the task is registered last. A throw from either of those two steps therefore leaves
// no task behind.
AgentToolResult ScheduleTool::execute(
    const std::string& toolCallId, const JSONValue& args, const std::shared_ptr<ExecutionEnv>& env,
    const AgentToolUpdateHandler& /*onUpdate*/,
    const std::shared_ptr<platform::CancellationSignal>& /*signal*/) const {
  const auto prompt = stringArgument(args, "prompt");
  const auto runAt = stringArgument(args, "run_at");
  if (!prompt || !runAt || prompt->empty()) {
    return taskToolResult("Error: prompt and run_at are required");
  }
  // Yields an absolute time, so a relative form such as "in 2 hours" counts from this call and not
  // from the moment the task starts.
  const auto checked = checkedRunAt(*runAt, platform::currentTimeMs());
  if (const auto* error = std::get_if<std::string>(&checked)) return taskToolResult(*error);
  const auto fireAt = std::get<int64_t>(checked);
  // The schema lists "instructions" as required, but a call without them is still accepted and
  // gets the default text.
  const auto instructions =
      stringArgument(args, "instructions").value_or(kDefaultSubAgentInstructions);
  const auto context = subHarnessContextFrom(stringArgument(args, "context"));
  const auto fireText = formatDate(fireAt);
  // The summary is built from at most 50 graphemes of the prompt, so a long prompt does not fill
  // the task list.
  auto summary =
      "scheduled: " + std::string(platform::prefixGraphemes(*prompt, 50)) + " @ " + fireText;
  TaskOutputDirectory directory(*env, "schedule-");
  const auto& outputPath = directory.outputPath();
  // Taken now and not in the callback, so the sub-agent gets the model and tools of the moment of
  // scheduling, even if the parent changes during the wait.
  auto blueprint = captureBlueprint_();
  // No output path is given to run here. The path reaches the task manager as the callback's
  // result, and runSubAgentTask returns an empty string instead when the sub-agent gave no text.
  const auto process = taskManager_->run(
      std::move(summary), toolCallId,
      [blueprint = std::move(blueprint), prompt = *prompt, instructions, context, outputPath,
       fireAtMs = fireAt](const TaskWriter& writer,
                           const std::shared_ptr<platform::CancellationSignal>& taskSignal) {
        // Measured when the task starts, so a late start shortens the wait; zero or less skips it.
        const auto delay = fireAtMs - platform::currentTimeMs();
        if (delay > 0) sleepUnlessCancelled(std::chrono::milliseconds(delay), taskSignal);
        // A task stopped during the wait makes no session at all.
        taskSignal->throwIfCancelled();
        // The session is made here, after the wait, so a fork is requested at the run time and not
        // when the call was made.
        const auto harness = spawnSubHarnessFromBlueprint(blueprint, context, instructions);
        return std::optional<std::string>(
            runSubAgentTask(harness, prompt, *blueprint.env, outputPath, writer, taskSignal));
      });
  // From here on the directory must outlast this call, because the task writes the answer there
  // later.
  directory.keep();
  return taskToolResult(
      "Scheduled (task " + process.id + "): will run at " + fireText +
          ". Session-only \xE2\x80\x94 not persisted across restarts.\nA mailbox item will be sent "
          "automatically when the agent runs. Use TaskStop(\"" +
          process.id + "\") to cancel.",
      JSONValue::object({{"taskId", process.id}, {"fireAt", fireText}}));
}

}  // namespace brivel::agent
