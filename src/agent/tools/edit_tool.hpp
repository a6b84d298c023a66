#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

/// The "edit" tool: changes one UTF-8 text file by exact text replacements, each located in
/// the file as read (exactly, else line by line with indentation ignored), applied together,
/// and answered with the diff text of generateEditDiff. An edit that is missing, ambiguous or
/// overlaps another is answered with a message and nothing is written. Immutable; any number
/// of calls may run at once (two calls on one file: the later write wins).
class EditTool final : public AgentTool {
 public:
  EditTool() = default;

  [[nodiscard]] std::string name() const override;
  [[nodiscard]] std::string label() const override;
  [[nodiscard]] std::string description() const override;
  [[nodiscard]] JSONValue parameters() const override;
  [[nodiscard]] std::string promptSnippet() const override;
  [[nodiscard]] std::vector<std::string> promptGuidelines() const override;

  /// Unusable arguments and edits that cannot be placed come back as one-text results with
  /// null details; read and write failures are thrown as the environment reports them.
  [[nodiscard]] AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args,
      const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const override;
};

}  // namespace brivel::agent
