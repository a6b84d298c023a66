#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/harness/agent_extension_context.hpp"
#include "agent/loop/after_tool_call_context.hpp"
#include "agent/loop/after_tool_call_result.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/loop/before_tool_call_context.hpp"
#include "agent/loop/before_tool_call_result.hpp"
#include "agent/messages/agent_message.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

/// A plug-in of the harness: it contributes tools and takes part in every run. The harness
/// activates each of its extensions once, in list order, before it is used, and consults them
/// in that order at its hook points: `transformContext` is chained through every extension;
/// for `beforeToolCall` and `afterToolCall` the first extension that answers decides and the
/// hooks are not asked; `beforeAgentStart` is told to all. An absent answer is no decision.
/// Nothing here may throw. The run-time methods are called from the run loop's threads, and
/// `afterToolCall` concurrently for parallel tool calls, so an extension guards its own state.
class AgentExtension {
 public:
  virtual ~AgentExtension() = default;

  /// The tools the extension offers, read once after activation.
  [[nodiscard]] virtual std::vector<std::shared_ptr<const AgentTool>> tools() const { return {}; }
  /// Called once when the harness is created; the extension keeps what it needs of `context`.
  virtual void activate(const AgentExtensionContext& context) = 0;
  /// Called when the session is stopped. The extension stays consulted on later runs.
  virtual void deactivate() {}
  [[nodiscard]] virtual std::optional<BeforeToolCallResult> beforeToolCall(
      const BeforeToolCallContext& /*context*/,
      const std::shared_ptr<platform::CancellationSignal>& /*signal*/) {
    return std::nullopt;
  }
  [[nodiscard]] virtual std::optional<AfterToolCallResult> afterToolCall(
      const AfterToolCallContext& /*context*/,
      const std::shared_ptr<platform::CancellationSignal>& /*signal*/) {
    return std::nullopt;
  }
  /// A replacement of the conversation about to be sent, or nothing to keep it.
  [[nodiscard]] virtual std::optional<std::vector<AgentMessage>> transformContext(
      const std::vector<AgentMessage>& /*messages*/,
      const std::shared_ptr<platform::CancellationSignal>& /*signal*/) {
    return std::nullopt;
  }
  /// Told at the start of each user turn: the user's text and the resolved system prompt.
  virtual void beforeAgentStart(const std::string& /*prompt*/,
                                const std::string& /*systemPrompt*/) {}

 protected:
  AgentExtension() = default;
  AgentExtension(const AgentExtension&) = default;
  AgentExtension& operator=(const AgentExtension&) = default;
};

}  // namespace brivel::agent
