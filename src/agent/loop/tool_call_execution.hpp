#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "agent/loop/agent_loop_config.hpp"
#include "agent/loop/agent_loop_event.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/loop/agent_tool_call.hpp"
#include "agent/loop/agent_tool_result.hpp"
#include "agent/loop/mutable_context.hpp"
#include "agent/messages/assistant_message.hpp"
#include "agent/messages/json_value.hpp"
#include "agent/messages/tool_result_message.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

// The tool step of the run loop: runs the tool calls of one assistant message, one after
// another or all at once, and gives back one tool-result message per call in call order.
// Nothing here keeps state between batches. A failing call never fails the batch: it ends
// with an error result the model reads. Only a fired cancellation signal, tested before each
// call starts, ends a batch without result (CancellationError).

/// The settled outcome of one call, after the afterToolCall hook. A plain value.
struct FinalizedToolCallOutcome {
  AgentToolCall toolCall;
  AgentToolResult result;
  bool isError = false;
};

/// What the run loop gets back from a batch. A plain value.
struct ExecutedToolCallBatch {
  /// One per call, in call order.
  std::vector<ToolResultMessage> messages;
  /// Every tool asks the run to end after this turn.
  bool terminate = false;
};

/// A tool's result before the afterToolCall hook. A plain value.
struct ExecutedToolCall {
  AgentToolResult result;
  bool isError = false;
};

/// What preparing one call gives: ready to run, or settled without running. A plain value.
struct PreparedToolCall {
  /// `args` are the prepared and validated arguments.
  struct Prepared {
    AgentToolCall toolCall;
    std::shared_ptr<const AgentTool> tool;
    JSONValue args;
  };
  /// Every producer gives an error result here.
  struct Immediate {
    AgentToolResult result;
    bool isError = true;
  };
  std::variant<Prepared, Immediate> value;
};

/// The result text of a call whose arguments the model never finished because its reply hit
/// the output limit.
inline constexpr const char* kCutOffArgumentsText =
    "The tool call's arguments were cut off at the output limit, so the tool was not run.";

/// The result text of a call whose turn was aborted before the call could start.
inline constexpr const char* kAbortedBeforeRunText =
    "The turn was aborted before this tool call ran, so the tool was not run.";

/// Runs a batch: in parallel when `config.toolExecution` is parallel and no called tool
/// declares `sequential`, otherwise one call after another. `cutOffCallIds` names calls whose
/// arguments were never completed (a reply cut off at the output limit): they are settled with
/// an error result and never run. Calls not yet started when the turn is aborted are settled
/// with an error result too, so every call of a stored reply has its result: providers refuse
/// a history in which one has none. Throws CancellationError, or what a hook throws: hooks
/// answer rather than throw, and a call left without its outcome must not pass unnoticed.
[[nodiscard]] ExecutedToolCallBatch executeToolCalls(
    const MutableContext& ctx, const AssistantMessage& assistantMessage,
    const std::vector<AgentToolCall>& toolCalls, const AgentLoopConfig& config,
    const std::shared_ptr<platform::CancellationSignal>& signal, const AgentLoopEmit& emit,
    const std::set<std::string>& cutOffCallIds = {});

/// Per call: start event, preparation, execution, end event, then its result message's start
/// and end, before the next call begins.
[[nodiscard]] ExecutedToolCallBatch executeToolCallsSequential(
    const MutableContext& ctx, const AssistantMessage& assistantMessage,
    const std::vector<AgentToolCall>& toolCalls, const AgentLoopConfig& config,
    const std::shared_ptr<platform::CancellationSignal>& signal, const AgentLoopEmit& emit,
    const std::set<std::string>& cutOffCallIds = {});

/// The most calls of a parallel batch that run at once; further calls start as earlier ones
/// finish. Tools mostly wait on commands and files rather than compute, so the bound is not
/// the core count, but it keeps a batch of hundreds of calls from starting hundreds of threads.
inline constexpr std::size_t kMaxParallelToolCalls = 8;

/// Start events and preparation in call order (settled calls end at once); then the prepared
/// calls, up to kMaxParallelToolCalls at once and started in call order, ends interleaved as
/// they finish; then the result messages in call order. A prepared call that has not started
/// when the turn is aborted is settled with the aborted result instead of running. Every
/// thread is joined before it returns.
[[nodiscard]] ExecutedToolCallBatch executeToolCallsParallel(
    const MutableContext& ctx, const AssistantMessage& assistantMessage,
    const std::vector<AgentToolCall>& toolCalls, const AgentLoopConfig& config,
    const std::shared_ptr<platform::CancellationSignal>& signal, const AgentLoopEmit& emit,
    const std::set<std::string>& cutOffCallIds = {});

/// Finds the tool (first by name), prepares and validates the arguments and asks the
/// beforeToolCall hook. A validation error becomes the error result of its what(); an abort
/// found before the look-up or after the hook, the aborted result. Never throws and emits
/// nothing.
[[nodiscard]] PreparedToolCall prepareToolCall(
    const MutableContext& ctx, const AssistantMessage& assistantMessage,
    const AgentToolCall& toolCall, const AgentLoopConfig& config,
    const std::shared_ptr<platform::CancellationSignal>& signal,
    const std::set<std::string>& cutOffCallIds = {});

/// Runs the tool with the prepared `args`, forwarding its updates (which name the model's
/// arguments) in order from a thread of `forwarder` while it runs. Updates the listener has not taken yet are coalesced
/// (ToolUpdateMailbox), so a slow listener sees fewer, larger ones; everything handed over
/// before execute returned is emitted before this returns, what was still waiting from the
/// calling thread. A thrown error becomes the error result of its what(). Never throws.
[[nodiscard]] ExecutedToolCall executePreparedToolCall(
    const AgentToolCall& toolCall, const AgentTool& tool, const JSONValue& args,
    const std::shared_ptr<ExecutionEnv>& env,
    const std::shared_ptr<platform::CancellationSignal>& signal, const AgentLoopEmit& emit,
    ToolUpdateForwarder& forwarder);

/// Applies the afterToolCall hook, each present field of its answer replacing its counterpart.
[[nodiscard]] FinalizedToolCallOutcome finalizeExecutedToolCall(
    const MutableContext& ctx, const AssistantMessage& assistantMessage,
    const AgentToolCall& toolCall, const JSONValue& args, ExecutedToolCall executed,
    const AgentLoopConfig& config, const std::shared_ptr<platform::CancellationSignal>& signal);

void emitToolExecutionEnd(const FinalizedToolCallOutcome& outcome, const AgentLoopEmit& emit);
/// Stamped now with a fresh identifier; the terminate flag stays behind.
[[nodiscard]] ToolResultMessage createToolResultMessage(FinalizedToolCallOutcome outcome);
/// Emits messageStart, then messageEnd, of the message as a tool result.
void emitToolResultMessage(const ToolResultMessage& message, const AgentLoopEmit& emit);
/// True only for a non-empty list whose every result has terminate present and true.
[[nodiscard]] bool shouldTerminateToolBatch(const std::vector<FinalizedToolCallOutcome>& outcomes);
/// One text block holding `message`, details an empty object, no terminate flag.
[[nodiscard]] AgentToolResult errorToolResult(const std::string& message);

}  // namespace brivel::agent
