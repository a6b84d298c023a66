#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "agent/harness/agent_extension.hpp"
#include "agent/tasks/schedule_tool.hpp"
#include "agent/tasks/sub_agent_turn.hpp"
#include "agent/tasks/task_manager.hpp"

namespace brivel::agent {

/// Gives a session its background tasks: owns the session's task manager, offers the task
/// tools and, while active, sends every finished task into the conversation as a mailbox
/// message of kind `job` with the priority `next`. Deactivation stops deliveries, stops every
/// running task and waits until all have ended.
class TaskExtension final : public AgentExtension {
 public:
  explicit TaskExtension(TaskManager::UpdateCallback onUpdate = {})
      : taskManager_(std::make_shared<TaskManager>(std::move(onUpdate))) {}

  [[nodiscard]] const std::shared_ptr<TaskManager>& taskManager() const noexcept {
    return taskManager_;
  }

  /// Monitor, ScheduleProcess, TaskStatus and TaskStop; after activation also Agent and
  /// ScheduleAgent.
  [[nodiscard]] std::vector<std::shared_ptr<const AgentTool>> tools() const override;
  void activate(const AgentExtensionContext& context) override;
  void deactivate() override;

 private:
  std::shared_ptr<TaskManager> taskManager_;
  // Guards makeSubHarness_ and captureBlueprint_, written on activation and read with the
  // tools.
  mutable std::mutex mutex_;
  SubHarnessFactory makeSubHarness_;
  ScheduleTool::CaptureBlueprint captureBlueprint_;
};

}  // namespace brivel::agent
