#pragma once

#include <functional>
#include <memory>

#include "agent/harness/sub_harness_blueprint.hpp"
#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

class TaskManager;

/// "ScheduleAgent": runs a sub-agent once at a later time, as a background task that waits
/// until then. What the sub-agent needs of its parent is captured when the call is made; the
/// sub-agent's session and harness are made only when the time comes. Stopping the task
/// during the wait makes nothing; stopping it later aborts the sub-agent's turn.
class ScheduleTool final : public AgentTool {
 public:
  /// Takes the snapshot of the parent harness; may throw.
  using CaptureBlueprint = std::function<SubHarnessBlueprint()>;

  ScheduleTool(std::shared_ptr<TaskManager> taskManager, CaptureBlueprint captureBlueprint)
      : taskManager_(std::move(taskManager)), captureBlueprint_(std::move(captureBlueprint)) {}

  [[nodiscard]] std::string name() const override { return "ScheduleAgent"; }
  [[nodiscard]] std::string label() const override { return "Schedule Agent"; }
  [[nodiscard]] std::string description() const override;
  [[nodiscard]] JSONValue parameters() const override;
  [[nodiscard]] std::optional<ToolExecutionMode> executionMode() const override {
    return ToolExecutionMode::sequential;
  }
  [[nodiscard]] std::string promptSnippet() const override;
  [[nodiscard]] std::vector<std::string> promptGuidelines() const override;
  /// Returns once the task is registered. Argument errors are "Error: " results; a temporary
  /// directory that cannot be made or a failed capture is thrown, and registers nothing.
  [[nodiscard]] AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args,
      const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const override;

 private:
  std::shared_ptr<TaskManager> taskManager_;
  CaptureBlueprint captureBlueprint_;
};

}  // namespace brivel::agent
