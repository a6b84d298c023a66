#pragma once

#include <cstdint>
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
  /// The largest file the tool edits. The whole file, its new text and their diff are held at
  /// once, and source files are far smaller; a larger one is refused before it is read.
  static constexpr int64_t maxEditableBytes = 10 * 1'048'576;

  EditTool() = default;

  [[nodiscard]] std::string name() const override;
  [[nodiscard]] std::string label() const override;
  [[nodiscard]] std::string description() const override;
  [[nodiscard]] JSONValue parameters() const override;
  [[nodiscard]] std::string promptSnippet() const override;
  [[nodiscard]] std::vector<std::string> promptGuidelines() const override;

  /// Unusable arguments and edits that cannot be placed come back as one-text results with
  /// null details; read and write failures are thrown as the environment reports them. An
  /// item that is not a regular file (pipe, device, socket, directory) or is larger than
  /// maxEditableBytes is refused before it is read (AgentError, storage readFailed), and so
  /// is one that became such after the look (it is opened without waiting and checked on the
  /// open file). A fired `signal` ends the call with CancellationError, before the file is
  /// written, or during its read.
  [[nodiscard]] AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args,
      const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const override;
};

}  // namespace brivel::agent
