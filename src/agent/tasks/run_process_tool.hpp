#pragma once

#include <memory>

#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

class TaskManager;

/// "Monitor": starts a long-running shell command as a background task and returns its id
/// and output file at once. Without a "timeout" the command runs until it exits or is stopped.
class RunProcessTool final : public AgentTool {
 public:
  explicit RunProcessTool(std::shared_ptr<TaskManager> taskManager)
      : taskManager_(std::move(taskManager)) {}

  [[nodiscard]] std::string name() const override { return "Monitor"; }
  [[nodiscard]] std::string label() const override { return "Monitor"; }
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
