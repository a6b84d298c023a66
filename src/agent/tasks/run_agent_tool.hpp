#pragma once

#include <memory>

#include "agent/loop/agent_tool.hpp"
#include "agent/tasks/sub_agent_turn.hpp"

namespace brivel::agent {

class TaskManager;

/// "Agent": hands a task to a sub-agent, a second harness over a session of its own. In the
/// foreground it waits for the sub-agent's answer, reporting each of its tool calls as a
/// status line; in the background it runs it as a task of the session. Stopping the call or
/// the task aborts the sub-agent's turn.
class RunAgentTool final : public AgentTool {
 public:
  /// Bytes of an answer that go into the result whole; a longer one goes to a file.
  static constexpr std::size_t kInlineLimit = 8192;
  /// Characters of a longer answer shown before the path of its file.
  static constexpr std::size_t kPreviewLimit = 1024;

  RunAgentTool(std::shared_ptr<TaskManager> taskManager, SubHarnessFactory factory)
      : taskManager_(std::move(taskManager)), factory_(std::move(factory)) {}

  [[nodiscard]] std::string name() const override { return "Agent"; }
  [[nodiscard]] std::string label() const override { return "Agent"; }
  [[nodiscard]] std::string description() const override;
  [[nodiscard]] JSONValue parameters() const override;
  [[nodiscard]] std::optional<ToolExecutionMode> executionMode() const override {
    return ToolExecutionMode::sequential;
  }
  [[nodiscard]] std::string promptSnippet() const override;
  [[nodiscard]] std::vector<std::string> promptGuidelines() const override;
  [[nodiscard]] AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args,
      const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const override;

 private:
  AgentToolResult runForeground(const std::string& prompt, const std::string& instructions,
                                SubHarnessContext context, const std::shared_ptr<ExecutionEnv>& env,
                                const AgentToolUpdateHandler& onUpdate,
                                const std::shared_ptr<platform::CancellationSignal>& signal) const;
  AgentToolResult runBackground(const std::string& prompt, const std::string& instructions,
                                SubHarnessContext context, const std::string& toolCallId,
                                const std::shared_ptr<ExecutionEnv>& env) const;

  std::shared_ptr<TaskManager> taskManager_;
  SubHarnessFactory factory_;
};

}  // namespace brivel::agent
