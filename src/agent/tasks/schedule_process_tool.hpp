#pragma once

#include <cstdint>
#include <memory>

#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

class TaskManager;

/// "ScheduleProcess": runs a shell command once at a later time, with a time-out, as a
/// background task that waits until then.
class ScheduleProcessTool final : public AgentTool {
 public:
  static constexpr int64_t kDefaultTimeoutSeconds = 300;

  explicit ScheduleProcessTool(std::shared_ptr<TaskManager> taskManager)
      : taskManager_(std::move(taskManager)) {}

  [[nodiscard]] std::string name() const override { return "ScheduleProcess"; }
  [[nodiscard]] std::string label() const override { return "Schedule Process"; }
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
