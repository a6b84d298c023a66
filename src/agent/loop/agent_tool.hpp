#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/ai/tool.hpp"
#include "agent/loop/agent_tool_result.hpp"
#include "agent/loop/agent_tool_update.hpp"
#include "agent/loop/tool_execution_mode.hpp"
#include "agent/messages/json_value.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

class ExecutionEnv;

/// Receives a running tool's progress reports; may be called from any thread, any number of
/// times, while execute runs. Reports made after execute has returned are dropped.
using AgentToolUpdateHandler = std::function<void(AgentToolUpdate)>;

/// A tool the model can call. The run loop holds tools as std::shared_ptr<const AgentTool>,
/// describes them to the provider, lets them prepare and validate arguments, and executes them.
/// Implementations are immutable and must tolerate concurrent calls from several threads: in
/// a parallel batch several calls, also of the same tool, execute at once.
class AgentTool {
 public:
  virtual ~AgentTool() = default;

  /// The name the model calls the tool by; calls match it exactly, letter case included.
  [[nodiscard]] virtual std::string name() const = 0;
  /// A short human-readable title; never sent to the model.
  [[nodiscard]] virtual std::string label() const = 0;
  /// What the tool does, for the model.
  [[nodiscard]] virtual std::string description() const = 0;
  /// The JSON Schema object of the arguments, sent to the provider unchanged.
  [[nodiscard]] virtual JSONValue parameters() const = 0;
  /// What the provider is told of the tool: its name, description and parameters.
  [[nodiscard]] Tool definition() const { return {name(), description(), parameters()}; }

  /// `sequential` makes every batch that includes the tool run one call after another;
  /// absent (the default) or `parallel` leaves the choice to the run loop.
  [[nodiscard]] virtual std::optional<ToolExecutionMode> executionMode() const {
    return std::nullopt;
  }
  /// The line the system prompt's list of tools shows; a tool with an empty snippet (the
  /// default) is left out of that list but still offered to the model.
  [[nodiscard]] virtual std::string promptSnippet() const { return {}; }
  /// Lines the system prompt adds to its guidelines while the tool is active; none by default.
  [[nodiscard]] virtual std::vector<std::string> promptGuidelines() const { return {}; }

  /// Turns the arguments as the model sent them into the form validate and execute expect.
  /// Cannot fail; the default gives them back unchanged.
  [[nodiscard]] virtual JSONValue prepareArguments(JSONValue args) const { return args; }
  /// Checks the prepared arguments and gives those to execute with. Throws, with a what() that
  /// says what is wrong, when they are unusable; the run loop turns that into the call's error
  /// result. The default gives them back unchanged and never throws.
  [[nodiscard]] virtual JSONValue validate(JSONValue args) const { return args; }

  /// Performs the call and blocks until it is done. `env` (never null) is how the tool runs
  /// commands and touches files; tools that leave work running after they return keep it.
  /// `signal` (never null) may be cancelled from another thread at any time: the tool then
  /// ends its work early. A thrown exception becomes the call's error result, its what() the
  /// text; the run goes on.
  [[nodiscard]] virtual AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args,
      const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const = 0;

 protected:
  AgentTool() = default;
  AgentTool(const AgentTool&) = default;
  AgentTool& operator=(const AgentTool&) = default;
};

/// One property of a tool's parameter schema: its JSON type and what the model should put in.
[[nodiscard]] inline JSONValue toolParameter(std::string type, std::string description) {
  return JSONValue::object({{"type", std::move(type)}, {"description", std::move(description)}});
}

}  // namespace brivel::agent
