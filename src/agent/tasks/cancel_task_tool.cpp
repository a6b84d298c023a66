#include "agent/tasks/cancel_task_tool.hpp"

#include <chrono>

#include "agent/tasks/task_manager.hpp"
#include "agent/tasks/task_texts.hpp"

namespace brivel::agent {
namespace {

// A stopped command is killed half a second after it is interrupted and a sub-agent's turn
// aborts promptly, so a task that takes longer than this is reported as still stopping.
constexpr std::chrono::seconds kTaskStopGrace{5};

}  // namespace

std::string CancelTaskTool::description() const { return "Stop a running background task or agent"; }

JSONValue CancelTaskTool::parameters() const {
  return JSONValue::object(
      {{"type", "object"},
       {"properties", JSONValue::object({{"id", toolParameter("string", "Task ID to cancel.")}})},
       {"required", JSONValue::array({"id"})}});
}

std::string CancelTaskTool::promptSnippet() const {
  return "Stop a running background task or agent";
}

AgentToolResult CancelTaskTool::execute(
    const std::string& /*toolCallId*/, const JSONValue& args,
    const std::shared_ptr<ExecutionEnv>& /*env*/, const AgentToolUpdateHandler& /*onUpdate*/,
    const std::shared_ptr<platform::CancellationSignal>& /*signal*/) const {
  const auto id = stringArgument(args, "id");
  if (!id) return taskToolResult("Error: id is required");
  switch (taskManager_->cancel(*id)) {
    case TaskStopOutcome::notFound:
      return taskToolResult("Task " + *id + " not found.");
    case TaskStopOutcome::alreadyFinished:
      return taskToolResult("Task " + *id + " had already finished.");
    case TaskStopOutcome::stopping:
      break;
  }
  if (taskManager_->waitUntilFinished(*id, kTaskStopGrace)) {
    return taskToolResult("Task " + *id + " stopped.");
  }
  return taskToolResult("Task " + *id + " is stopping; it has not ended yet.");
}

}  // namespace brivel::agent
