#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

/// The "write" tool: creates a file, or replaces its whole content, with text the model gives;
/// missing parent directories are made first. Immutable; any number of calls may run at once.
class WriteTool final : public AgentTool {
 public:
  WriteTool() = default;

  [[nodiscard]] std::string name() const override;
  [[nodiscard]] std::string label() const override;
  [[nodiscard]] std::string description() const override;
  [[nodiscard]] JSONValue parameters() const override;
  [[nodiscard]] std::string promptSnippet() const override;
  [[nodiscard]] std::vector<std::string> promptGuidelines() const override;

  /// Bad arguments come back as the result "missing path or content"; failures to create the
  /// directory or write the file are thrown as the environment reports them. A pipe, device or
  /// socket at the path (or where a link there points) is never replaced: AgentError, storage
  /// writeFailed.
  [[nodiscard]] AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args,
      const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const override;
};

}  // namespace brivel::agent
