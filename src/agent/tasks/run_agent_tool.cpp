#include "agent/tasks/run_agent_tool.hpp"

#include <set>
#include <thread>

#include "agent/env/execution_env.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/event_stream_overflow.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/tasks/sub_agent_action_label.hpp"
#include "agent/tasks/task_manager.hpp"
#include "agent/tasks/task_output_directory.hpp"
#include "agent/tasks/task_texts.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// Reports each tool call the sub-agent's model completes until its turn has settled or the
// watcher is stopped. A stream that fell behind is followed again.
void watchSubAgentProgress(AgentHarness& harness,
                           platform::Channel<AgentEventStreamItem>::Receiver live,
                           const AgentToolUpdateHandler& onUpdate,
                           platform::CancellationSignal& stop) {
  // A call can reach a subscriber twice, live and once stored; each is reported once.
  std::set<std::string> reportedCalls;
  // Reports `item` if it is a call not yet reported; true once the turn has settled.
  const auto follow = [&](const AgentEventStreamItem& item) {
    const auto& event = item.event();
    if (const auto* call = event.getIf<ToolCallCompleted>()) {
      if (reportedCalls.insert(call->callId.rawValue).second && onUpdate) {
        onUpdate(AgentToolUpdate::status(subAgentActionLabel(call->name, call->arguments)));
      }
      return false;
    }
    return event.getIf<AgentEvent::TurnSettled>() != nullptr;
  };
  while (true) {
    try {
      while (auto item = live.receive(stop)) {
        if (follow(*item)) return;
      }
      return;
    } catch (const platform::CancellationError&) {
      // Stopped once the sub-agent's turn is over, which may be before this thread has read
      // anything: what the turn published is waiting, and is reported still.
      while (auto item = live.tryReceive()) {
        if (follow(*item)) return;
      }
      return;
    } catch (const EventStreamOverflow&) {
      // Fell behind the sub-agent: followed again from now. What it missed are status lines,
      // each replaced by the next, so nothing needs reading back from the log.
      try {
        live = harness.eventStream(0).live;
      } catch (...) {
        return;  // the sub-agent runs on unwatched; its answer still comes back
      }
    } catch (...) {
      return;  // cancelled, or the stream failed: progress is only a courtesy
    }
  }
}

// An answer too long for the result is kept whole in a file whose path the result gives.
std::string inlineOrFileResult(const std::string& answer, const ExecutionEnv& env) {
  const auto trimmed = platform::trimWhitespace(answer);
  if (trimmed.empty()) return "(no output)";
  if (trimmed.size() <= RunAgentTool::kInlineLimit) return std::string(trimmed);
  const auto path = env.createTempDir("agent-result-") + "/output.txt";
  env.writeFile(path, trimmed);
  return std::string(platform::prefixGraphemes(trimmed, RunAgentTool::kPreviewLimit)) +
         "\n\xE2\x80\xA6[output truncated \xE2\x80\x94 full result (" +
         std::to_string(trimmed.size()) + " bytes) in " + path + "]";
}

}  // namespace

std::string RunAgentTool::description() const {
  return "Launch a specialized agent to handle a complex task";
}

JSONValue RunAgentTool::parameters() const {
  return JSONValue::object(
      {{"type", "object"},
       {"properties",
        JSONValue::object(
            {{"prompt", toolParameter("string", "The task for the agent to perform.")},
             {"instructions",
              toolParameter("string", "System prompt defining the agent's role and constraints.")},
             {"run_in_background",
              toolParameter(
                  "boolean",
                  "false (default): block until done, result returned inline. true: return "
                  "immediately, mailbox item sent when complete.")},
             {"context", toolParameter("string",
                                       "\"fresh\" (default): empty session. \"fork\": copy the "
                                       "parent's active branch up to the current leaf.")}})},
       {"required", JSONValue::array({"prompt", "instructions"})}});
}

std::string RunAgentTool::promptSnippet() const {
  return "Launch an agent to handle a complex, multi-step task";
}

std::vector<std::string> RunAgentTool::promptGuidelines() const {
  return {"Use Agent for tasks requiring multi-step reasoning, planning, or autonomous work.",
          "Do NOT use Agent for simple shell commands \xE2\x80\x94 use bash instead.",
          "Always provide clear `instructions` defining the agent's role and constraints.",
          "Use `run_in_background: true` only when you have genuinely independent work to do in "
          "parallel. Foreground is the default and is simpler.",
          "Background agents send a mailbox item automatically when done \xE2\x80\x94 do NOT "
          "poll with TaskStatus.",
          "Choose `context`: \"fresh\" (default) for independent tasks; \"fork\" to copy the full "
          "active session branch."};
}

AgentToolResult RunAgentTool::execute(
    const std::string& toolCallId, const JSONValue& args,
    const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
    const std::shared_ptr<platform::CancellationSignal>& signal) const {
  const auto prompt = stringArgument(args, "prompt");
  if (!prompt || prompt->empty()) return taskToolResult("Error: prompt is required");
  const auto instructions =
      stringArgument(args, "instructions").value_or(kDefaultSubAgentInstructions);
  const auto context = subHarnessContextFrom(stringArgument(args, "context"));
  bool background = false;
  if (const auto* object = args.getIf<JSONValue::Object>()) {
    const auto found = object->find("run_in_background");
    if (found != object->end()) {
      const auto* flag = found->second.getIf<bool>();
      background = flag != nullptr && *flag;
    }
  }
  if (background) return runBackground(*prompt, instructions, context, toolCallId, env);
  return runForeground(*prompt, instructions, context, env, onUpdate, signal);
}

AgentToolResult RunAgentTool::runForeground(
    const std::string& prompt, const std::string& instructions, SubHarnessContext context,
    const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
    const std::shared_ptr<platform::CancellationSignal>& signal) const {
  const auto harness = factory_(context, instructions);
  auto stream = harness->eventStream(0);
  platform::CancellationSignal stopWatcher;
  std::jthread watcher([&] {
    watchSubAgentProgress(*harness, std::move(stream.live), onUpdate, stopWatcher);
  });
  std::string answer;
  std::exception_ptr failure;
  try {
    answer = runSubAgentTurn(harness, prompt, signal);
  } catch (...) {
    failure = std::current_exception();
  }
  // No update may follow the result, so the watcher has ended before this returns.
  stopWatcher.cancel();
  watcher.join();
  if (failure) std::rethrow_exception(failure);
  return taskToolResult(inlineOrFileResult(answer, *env));
}

AgentToolResult RunAgentTool::runBackground(const std::string& prompt,
                                            const std::string& instructions,
                                            SubHarnessContext context,
                                            const std::string& toolCallId,
                                            const std::shared_ptr<ExecutionEnv>& env) const {
  TaskOutputDirectory directory(*env, "agent-task-");
  const auto& outputPath = directory.outputPath();
  const auto summary = "agent: " + std::string(platform::prefixGraphemes(prompt, 60));
  const auto process = taskManager_->run(
      summary, toolCallId,
      [factory = factory_, env, prompt, instructions, context, outputPath](
          const TaskWriter& writer, const std::shared_ptr<platform::CancellationSignal>& taskSignal) {
        taskSignal->throwIfCancelled();
        return std::optional<std::string>(runSubAgentTask(factory(context, instructions), prompt,
                                                          *env, outputPath, writer, taskSignal));
      });
  directory.keep();
  return taskToolResult(
      "Agent running in background (task " + process.id +
          ").\nA mailbox item will be sent automatically when it completes \xE2\x80\x94 do not poll "
          "with TaskStatus.\nBriefly tell the user what you launched and end your response.",
      JSONValue::object({{"taskId", process.id}}));
}

}  // namespace brivel::agent
