#pragma once

#include <memory>

#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

class TaskManager;

/// "TaskStatus": a task's state and the output its file holds so far, for a running task
/// too. A file over 51200 bytes shows a preview of its first 2048 characters, read without
/// loading the whole file.
class TaskStatusTool final : public AgentTool {
 public:
  explicit TaskStatusTool(std::shared_ptr<TaskManager> taskManager)
      : taskManager_(std::move(taskManager)) {}

  [[nodiscard]] std::string name() const override { return "TaskStatus"; }
  [[nodiscard]] std::string label() const override { return "Task Status"; }
  [[nodiscard]] std::string description() const override;
  [[nodiscard]] JSONValue parameters() const override;
  [[nodiscard]] std::string promptSnippet() const override;
  [[nodiscard]] std::vector<std::string> promptGuidelines() const override;
  [[nodiscard]] AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args,
      const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const override;

 private:
  std::shared_ptr<TaskManager> taskManager_;
};

}  // namespace brivel::agent
