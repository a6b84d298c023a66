#pragma once

#include <memory>

#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

class TaskManager;

/// "TaskStop": stops a running task and waits a few seconds for it to end, then says what
/// happened: stopped, still stopping, already finished or not found.
class CancelTaskTool final : public AgentTool {
 public:
  explicit CancelTaskTool(std::shared_ptr<TaskManager> taskManager)
      : taskManager_(std::move(taskManager)) {}

  [[nodiscard]] std::string name() const override { return "TaskStop"; }
  [[nodiscard]] std::string label() const override { return "Task Stop"; }
  [[nodiscard]] std::string description() const override;
  [[nodiscard]] JSONValue parameters() const override;
  [[nodiscard]] std::string promptSnippet() const override;
  [[nodiscard]] AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args,
      const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const override;

 private:
  std::shared_ptr<TaskManager> taskManager_;
};

}  // namespace brivel::agent
