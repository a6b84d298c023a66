#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/ai/cache_retention.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/provider_response_meta.hpp"
#include "agent/ai/transport.hpp"
#include "agent/loop/after_tool_call_context.hpp"
#include "agent/loop/after_tool_call_result.hpp"
#include "agent/loop/before_tool_call_context.hpp"
#include "agent/loop/before_tool_call_result.hpp"
#include "agent/loop/should_stop_after_turn_context.hpp"
#include "agent/loop/tool_execution_mode.hpp"
#include "agent/loop/tool_update_forwarder.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/json_value.hpp"
#include "agent/messages/llm_message.hpp"
#include "agent/messages/reasoning_level.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

class ExecutionEnv;

// The hooks of a run. Each may be called from any thread and must tolerate concurrent calls
// (the tool-call hooks run on the threads of a parallel batch). An empty function is absent.
using ConvertToLlmFn = std::function<std::vector<LLMMessage>(const std::vector<AgentMessage>&)>;
// One message in its provider form, or nothing when it is left out.
using ConvertMessageToLlmFn = std::function<std::optional<LLMMessage>(const AgentMessage&)>;
// Nothing means the list is sent as it is, which spares a copy of the whole conversation per
// request when nothing rewrites it.
using TransformContextFn = std::function<std::optional<std::vector<AgentMessage>>(
    const std::vector<AgentMessage>&, const std::shared_ptr<platform::CancellationSignal>&)>;
using GetApiKeyFn = std::function<std::optional<std::string>(const std::string& provider)>;
using BeforeToolCallFn = std::function<std::optional<BeforeToolCallResult>(
    const BeforeToolCallContext&, const std::shared_ptr<platform::CancellationSignal>&)>;
using AfterToolCallFn = std::function<std::optional<AfterToolCallResult>(
    const AfterToolCallContext&, const std::shared_ptr<platform::CancellationSignal>&)>;
using ShouldStopAfterTurnFn = std::function<bool(const ShouldStopAfterTurnContext&)>;
using GetSteeringMessagesFn = std::function<std::vector<AgentMessage>()>;

/// The settings and hooks of one run, copied by the agent core when the run starts and read
/// unchanged until it ends. `convertToLlm`, `transformContext` and `getApiKey` may throw (the
/// run then fails with that error); the other hooks do not throw. A plain value.
struct AgentLoopConfig {
  Model model;
  /// Handed to every tool execution of the run.
  std::shared_ptr<ExecutionEnv> env;
  std::optional<std::string> sessionId{};
  std::optional<int64_t> maxRetryDelayMs{};
  ToolExecutionMode toolExecution = ToolExecutionMode::parallel;
  std::optional<ReasoningLevel> reasoning{};
  /// The request key when getApiKey is absent or yields none.
  std::optional<std::string> apiKey{};
  std::optional<Transport> transport{};
  std::optional<CacheRetention> cacheRetention{};
  std::optional<double> temperature{};
  std::optional<int64_t> maxTokens{};
  std::optional<std::map<std::string, std::string>> headers{};
  std::optional<int64_t> timeoutMs{};
  std::optional<int64_t> maxRetries{};
  std::optional<JSONValue> metadata{};
  /// Required: turns the conversation into each request's messages.
  ConvertToLlmFn convertToLlm{};
  /// Present when convertToLlm converts each message on its own, by this function. The run
  /// then converts a message of its working list once, not once per request: every request
  /// carries the whole conversation, and converting it all again would make each step cost
  /// more as the session grows.
  ConvertMessageToLlmFn convertMessageToLlm{};
  /// Rewrites the conversation for one request, before convertToLlm.
  TransformContextFn transformContext{};
  /// Asked with `model.provider` before every request.
  GetApiKeyFn getApiKey{};
  BeforeToolCallFn beforeToolCall{};
  AfterToolCallFn afterToolCall{};
  std::function<JSONValue(JSONValue)> onPayload{};
  std::function<void(const ProviderResponseMeta&)> onResponse{};
  /// Asked after each normally ended turn; true ends the run.
  ShouldStopAfterTurnFn shouldStopAfterTurn{};
  /// Polled for messages to add before the next model request.
  GetSteeringMessagesFn getSteeringMessages{};
  /// The threads that emit the run's tool updates, shared by the copies of one config, so a
  /// run starts them once rather than once per tool call.
  std::shared_ptr<ToolUpdateForwarder> toolUpdates = std::make_shared<ToolUpdateForwarder>();
};

/// The stock conversion: the user, assistant and tool-result messages in their order, as the
/// provider form of the same record; every other kind is dropped. Never throws.
[[nodiscard]] std::vector<LLMMessage> defaultConvertToLlm(const std::vector<AgentMessage>& messages);

}  // namespace brivel::agent
