/*
 * Ties a task manager to the session's conversation. Activation stores the two sub-harness
 * functions and installs the completion callback; tools then offers an agent tool for whichever of
 * the two is set, next to the four that need just the manager. Deactivation removes the callback
 * before it stops the tasks.
 */
#include "agent/tasks/task_extension.hpp"

#include "agent/messages/mailbox_message.hpp"
#include "agent/tasks/cancel_task_tool.hpp"
#include "agent/tasks/run_agent_tool.hpp"
#include "agent/tasks/run_process_tool.hpp"
#include "agent/tasks/schedule_process_tool.hpp"
#include "agent/tasks/schedule_tool.hpp"
#include "agent/tasks/task_completion_text.hpp"
#include "agent/tasks/task_status_tool.hpp"

namespace brivel::agent {

std::vector<std::shared_ptr<const AgentTool>> TaskExtension::tools() const {
  std::vector<std::shared_ptr<const AgentTool>> list{
      std::make_shared<RunProcessTool>(taskManager_),
      std::make_shared<ScheduleProcessTool>(taskManager_),
      std::make_shared<TaskStatusTool>(taskManager_),
      std::make_shared<CancelTaskTool>(taskManager_)};
  SubHarnessFactory factory;
  ScheduleTool::CaptureBlueprint captureBlueprint;
  {
    std::scoped_lock lock(mutex_);
    factory = makeSubHarness_;
    captureBlueprint = captureBlueprint_;
  }
  if (factory) list.push_back(std::make_shared<RunAgentTool>(taskManager_, std::move(factory)));
  if (captureBlueprint) {
    list.push_back(std::make_shared<ScheduleTool>(taskManager_, std::move(captureBlueprint)));
  }
  return list;
}

void TaskExtension::activate(const AgentExtensionContext& context) {
  {
    std::scoped_lock lock(mutex_);
    makeSubHarness_ = context.makeSubHarness;
    captureBlueprint_ = context.captureSubHarnessBlueprint;
  }
  // Holds its own copy of sendMessage, because it runs later on a task's thread. If it throws, the
  // manager records the task as failed.
  taskManager_->setOnCompletion([sendMessage = context.sendMessage](const ProcessRecord& record) {
    sendMessage(MailboxMessage{MailboxContent::Kind::job(record.id),
                               {ContentBlock::text(taskCompletionText(record))}},
                InputPriority::next);
  });
}

void TaskExtension::deactivate() {
  // Cleared first, so tasks stopped by the next line normally end without a mailbox message.
  taskManager_->setOnCompletion({});
  taskManager_->cancelAll();
}

}  // namespace brivel::agent
