#include "agent/loop/tool_call_execution.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "agent/errors/error_description.hpp"
#include "agent/loop/tool_update_forwarder.hpp"
#include "agent/loop/tool_update_mailbox.hpp"
#include "agent/messages/agent_message.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

std::shared_ptr<const AgentTool> findTool(const MutableContext& ctx, const std::string& name) {
  for (const auto& tool : ctx.tools()) {
    if (tool && tool->name() == name) return tool;
  }
  return nullptr;
}

// The text the model reads for an error a tool threw: its what(), as the tool interface
// promises; only something that is no std::exception falls back to a generic description.
std::string thrownToolErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    return thrown.what();
  } catch (...) {
    return describeError(error);
  }
}

bool demandsSequential(const MutableContext& ctx, const AgentToolCall& call) {
  const auto tool = findTool(ctx, call.name);
  return tool && tool->executionMode() == ToolExecutionMode::sequential;
}

PreparedToolCall abortedBeforeRun() {
  return PreparedToolCall{
      PreparedToolCall::Immediate{errorToolResult(kAbortedBeforeRunText), true}};
}

void emitStart(const AgentToolCall& call, const AgentLoopEmit& emit) {
  emit(AgentLoopEvent::toolExecutionStart(call.id, call.name, call.arguments));
}

FinalizedToolCallOutcome runPrepared(const MutableContext& ctx,
                                     const AssistantMessage& assistantMessage,
                                     const PreparedToolCall::Prepared& prepared,
                                     const AgentLoopConfig& config,
                                     const std::shared_ptr<platform::CancellationSignal>& signal,
                                     const AgentLoopEmit& emit) {
  auto executed = executePreparedToolCall(prepared.toolCall, *prepared.tool, prepared.args,
                                          config.env, signal, emit, *config.toolUpdates);
  return finalizeExecutedToolCall(ctx, assistantMessage, prepared.toolCall, prepared.args,
                                  std::move(executed), config, signal);
}

}  // namespace

ExecutedToolCallBatch executeToolCalls(const MutableContext& ctx,
                                       const AssistantMessage& assistantMessage,
                                       const std::vector<AgentToolCall>& toolCalls,
                                       const AgentLoopConfig& config,
                                       const std::shared_ptr<platform::CancellationSignal>& signal,
                                       const AgentLoopEmit& emit,
                                       const std::set<std::string>& cutOffCallIds) {
  bool isSequentialOnly = false;
  for (const auto& call : toolCalls) isSequentialOnly = isSequentialOnly || demandsSequential(ctx, call);
  if (config.toolExecution == ToolExecutionMode::parallel && !isSequentialOnly) {
    return executeToolCallsParallel(ctx, assistantMessage, toolCalls, config, signal, emit,
                                    cutOffCallIds);
  }
  return executeToolCallsSequential(ctx, assistantMessage, toolCalls, config, signal, emit,
                                    cutOffCallIds);
}

ExecutedToolCallBatch executeToolCallsSequential(
    const MutableContext& ctx, const AssistantMessage& assistantMessage,
    const std::vector<AgentToolCall>& toolCalls, const AgentLoopConfig& config,
    const std::shared_ptr<platform::CancellationSignal>& signal, const AgentLoopEmit& emit,
    const std::set<std::string>& cutOffCallIds) {
  std::vector<FinalizedToolCallOutcome> outcomes;
  ExecutedToolCallBatch batch;
  for (const auto& call : toolCalls) {
    emitStart(call, emit);
    auto prepared = prepareToolCall(ctx, assistantMessage, call, config, signal, cutOffCallIds);
    FinalizedToolCallOutcome outcome;
    if (auto* immediate = std::get_if<PreparedToolCall::Immediate>(&prepared.value)) {
      outcome = FinalizedToolCallOutcome{call, std::move(immediate->result), immediate->isError};
    } else {
      outcome = runPrepared(ctx, assistantMessage, std::get<PreparedToolCall::Prepared>(prepared.value),
                            config, signal, emit);
    }
    emitToolExecutionEnd(outcome, emit);
    auto message = createToolResultMessage(outcome);
    emitToolResultMessage(message, emit);
    outcomes.push_back(std::move(outcome));
    batch.messages.push_back(std::move(message));
  }
  batch.terminate = shouldTerminateToolBatch(outcomes);
  return batch;
}

ExecutedToolCallBatch executeToolCallsParallel(
    const MutableContext& ctx, const AssistantMessage& assistantMessage,
    const std::vector<AgentToolCall>& toolCalls, const AgentLoopConfig& config,
    const std::shared_ptr<platform::CancellationSignal>& signal, const AgentLoopEmit& emit,
    const std::set<std::string>& cutOffCallIds) {
  // Phase 1: starts, the hook's decisions and the ends of settled calls, all before any tool
  // of the batch runs.
  std::vector<std::optional<FinalizedToolCallOutcome>> outcomes(toolCalls.size());
  std::vector<std::optional<PreparedToolCall::Prepared>> pending(toolCalls.size());
  for (std::size_t index = 0; index < toolCalls.size(); ++index) {
    const auto& call = toolCalls[index];
    emitStart(call, emit);
    auto prepared = prepareToolCall(ctx, assistantMessage, call, config, signal, cutOffCallIds);
    if (auto* immediate = std::get_if<PreparedToolCall::Immediate>(&prepared.value)) {
      outcomes[index] =
          FinalizedToolCallOutcome{call, std::move(immediate->result), immediate->isError};
      emitToolExecutionEnd(*outcomes[index], emit);
    } else {
      pending[index] = std::move(std::get<PreparedToolCall::Prepared>(prepared.value));
    }
  }

  // Phase 2: the prepared calls, taken in call order by a bounded number of workers, so a
  // batch of many calls cannot start a thread for each. Each call writes only its own slot,
  // and every worker is joined before the slots are read. The steps never throw by contract;
  // a hook that breaks it still must not take the process down from a thread, so its error
  // is carried out.
  std::vector<std::size_t> runnable;
  for (std::size_t index = 0; index < toolCalls.size(); ++index) {
    if (pending[index]) runnable.push_back(index);
  }
  std::vector<std::exception_ptr> errors(toolCalls.size());
  std::atomic<std::size_t> nextRunnable{0};
  const auto work = [&] {
    for (auto position = nextRunnable++; position < runnable.size(); position = nextRunnable++) {
      const auto index = runnable[position];
      try {
        // A call not started by the time of an abort stays unrun, whether the abort came
        // during a later call's preparation or while the call waited for a worker.
        outcomes[index] =
            signal->isCancelled()
                ? FinalizedToolCallOutcome{pending[index]->toolCall,
                                           errorToolResult(kAbortedBeforeRunText), true}
                : runPrepared(ctx, assistantMessage, *pending[index], config, signal, emit);
        emitToolExecutionEnd(*outcomes[index], emit);
      } catch (...) {
        errors[index] = std::current_exception();
      }
    }
  };
  {
    const auto workerCount = std::min(runnable.size(), kMaxParallelToolCalls);
    std::vector<std::jthread> workers;
    // The calling thread is one of the workers, so the batch still runs, with fewer calls at
    // once, when the system refuses further threads.
    for (std::size_t started = 1; started < workerCount; ++started) {
      try {
        workers.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    work();
  }
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }

  // Phase 3: result messages in call order, whatever order the tools finished in. Each
  // outcome's content moves into its message, so the batch's verdict is taken first.
  ExecutedToolCallBatch batch;
  std::vector<FinalizedToolCallOutcome> settled;
  settled.reserve(outcomes.size());
  for (auto& outcome : outcomes) {
    if (outcome) settled.push_back(std::move(*outcome));
  }
  batch.terminate = shouldTerminateToolBatch(settled);
  batch.messages.reserve(settled.size());
  for (auto& outcome : settled) {
    batch.messages.push_back(createToolResultMessage(std::move(outcome)));
    emitToolResultMessage(batch.messages.back(), emit);
  }
  return batch;
}

PreparedToolCall prepareToolCall(const MutableContext& ctx,
                                 const AssistantMessage& assistantMessage,
                                 const AgentToolCall& toolCall, const AgentLoopConfig& config,
                                 const std::shared_ptr<platform::CancellationSignal>& signal,
                                 const std::set<std::string>& cutOffCallIds) {
  if (signal->isCancelled()) return abortedBeforeRun();
  // Running a call whose arguments the model never finished would act on a half-specified
  // request (the builder leaves such a call with empty arguments).
  if (cutOffCallIds.count(toolCall.id) > 0) {
    return PreparedToolCall{PreparedToolCall::Immediate{errorToolResult(kCutOffArgumentsText), true}};
  }
  auto tool = findTool(ctx, toolCall.name);
  if (!tool) {
    return PreparedToolCall{
        PreparedToolCall::Immediate{errorToolResult("Tool " + toolCall.name + " not found"), true}};
  }
  JSONValue args;
  try {
    args = tool->validate(tool->prepareArguments(toolCall.arguments));
  } catch (...) {
    return PreparedToolCall{PreparedToolCall::Immediate{
        errorToolResult(thrownToolErrorText(std::current_exception())), true}};
  }
  if (config.beforeToolCall) {
    const auto answer = config.beforeToolCall(
        BeforeToolCallContext{assistantMessage, toolCall, args, ctx.snapshot()}, signal);
    if (answer && answer->block) {
      return PreparedToolCall{PreparedToolCall::Immediate{
          errorToolResult(answer->reason.value_or("Tool execution was blocked")), true}};
    }
    // The hook may wait on the user, so a Stop can land while it runs; a call it lets through
    // after that must not start.
    if (signal->isCancelled()) return abortedBeforeRun();
  }
  return PreparedToolCall{PreparedToolCall::Prepared{toolCall, std::move(tool), std::move(args)}};
}

ExecutedToolCall executePreparedToolCall(const AgentToolCall& toolCall, const AgentTool& tool,
                                         const JSONValue& args,
                                         const std::shared_ptr<ExecutionEnv>& env,
                                         const std::shared_ptr<platform::CancellationSignal>& signal,
                                         const AgentLoopEmit& emit,
                                         ToolUpdateForwarder& forwarder) {
  // The forwarder keeps emitting while the tool works, so a slow listener never slows the
  // tool down: onUpdate only hands over, and what the listener has not taken yet waits in a
  // bounded mailbox, so memory does not grow with the tool's output.
  // An update names the arguments as the model sent them, as the call's start does: a client
  // matches the two, and the prepared form is the tool's own business.
  const auto emitUpdate = [&toolCall, &emit](AgentToolUpdate update) {
    emit(AgentLoopEvent::toolExecutionUpdate(toolCall.id, toolCall.name, toolCall.arguments,
                                             std::move(update)));
  };
  const auto mailbox = std::make_shared<ToolUpdateMailbox>();
  forwarder.forward(mailbox, emitUpdate);
  ExecutedToolCall executed;
  try {
    const AgentToolUpdateHandler onUpdate = [mailbox](AgentToolUpdate update) {
      mailbox->post(std::move(update));
    };
    executed = ExecutedToolCall{tool.execute(toolCall.id, args, env, onUpdate, signal), false};
  } catch (...) {
    executed =
        ExecutedToolCall{errorToolResult(thrownToolErrorText(std::current_exception())), true};
  }
  // The tool is done, so what the forwarder has not taken yet is emitted here, without
  // waiting for it to wake.
  for (auto& update : mailbox->closeAndTakeRest()) emitUpdate(std::move(update));
  return executed;
}

FinalizedToolCallOutcome finalizeExecutedToolCall(
    const MutableContext& ctx, const AssistantMessage& assistantMessage,
    const AgentToolCall& toolCall, const JSONValue& args, ExecutedToolCall executed,
    const AgentLoopConfig& config, const std::shared_ptr<platform::CancellationSignal>& signal) {
  FinalizedToolCallOutcome outcome{toolCall, std::move(executed.result), executed.isError};
  if (!config.afterToolCall) return outcome;
  const auto answer = config.afterToolCall(
      AfterToolCallContext{assistantMessage, toolCall, args, outcome.result, outcome.isError,
                           ctx.snapshot()},
      signal);
  if (!answer) return outcome;
  if (answer->content) outcome.result.content = *answer->content;
  if (answer->details) outcome.result.details = *answer->details;
  if (answer->terminate) outcome.result.terminate = answer->terminate;
  if (answer->isError) outcome.isError = *answer->isError;
  return outcome;
}

void emitToolExecutionEnd(const FinalizedToolCallOutcome& outcome, const AgentLoopEmit& emit) {
  emit(AgentLoopEvent::toolExecutionEnd(outcome.toolCall.id, outcome.toolCall.name,
                                        outcome.result, outcome.isError));
}

ToolResultMessage createToolResultMessage(FinalizedToolCallOutcome outcome) {
  // The stamp and the identifier are the fields' own defaults: now, and a fresh one.
  return ToolResultMessage{.toolCallId = std::move(outcome.toolCall.id),
                           .toolName = std::move(outcome.toolCall.name),
                           .content = std::move(outcome.result.content),
                           .details = std::move(outcome.result.details),
                           .isError = outcome.isError};
}

void emitToolResultMessage(const ToolResultMessage& message, const AgentLoopEmit& emit) {
  auto wrapped = AgentMessage::toolResult(message);
  emit(AgentLoopEvent::messageStart(wrapped));
  emit(AgentLoopEvent::messageEnd(std::move(wrapped)));
}

bool shouldTerminateToolBatch(const std::vector<FinalizedToolCallOutcome>& outcomes) {
  if (outcomes.empty()) return false;
  for (const auto& outcome : outcomes) {
    if (outcome.result.terminate != true) return false;
  }
  return true;
}

AgentToolResult errorToolResult(const std::string& message) {
  return AgentToolResult{{ContentBlock::text(message)}, JSONValue(JSONValue::Object{}), std::nullopt};
}

}  // namespace brivel::agent
