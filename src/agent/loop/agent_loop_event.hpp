#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/assistant_message_snapshot.hpp"
#include "agent/loop/agent_run_failure.hpp"
#include "agent/loop/agent_tool_result.hpp"
#include "agent/loop/agent_tool_update.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/json_value.hpp"
#include "agent/messages/tool_result_message.hpp"

namespace brivel::agent {

/// One step of an agent run, as the run loop and the tool-call executor report it to the
/// agent core. In-memory only: no JSON form, no identity. A plain value.
class AgentLoopEvent {
 public:
  enum class Kind {
    agentEnd,
    turnEnd,
    runFailed,
    messageStart,
    messageUpdate,
    messageEnd,
    toolExecutionStart,
    toolExecutionUpdate,
    toolExecutionEnd,
    agentStart,
    turnStart
  };

  /// The run ended without a thrown error; every message the run added, in order.
  struct AgentEnd {
    std::vector<AgentMessage> messages;
  };
  /// The turn's assistant message and its batch's tool results in call order.
  struct TurnEnd {
    AgentMessage message;
    std::vector<ToolResultMessage> toolResults;
  };
  struct RunFailed {
    AgentRunFailure failure;
  };
  struct MessageStart {
    AgentMessage message;
  };
  /// The partial assistant message after `assistantMessageEvent`, and that event unchanged.
  /// The message is shared, not copied, since a reply sends one update per delta;
  /// `message.agentMessage()` gives it as an AgentMessage.
  struct MessageUpdate {
    AssistantMessageSnapshot message;
    AssistantMessageEvent assistantMessageEvent;
  };
  struct MessageEnd {
    AgentMessage message;
  };
  /// `args` as the model sent them.
  struct ToolExecutionStart {
    std::string toolCallId;
    std::string toolName;
    JSONValue args;
  };
  /// `args` as the model sent them, as in the call's start (the tool runs with their prepared
  /// form).
  struct ToolExecutionUpdate {
    std::string toolCallId;
    std::string toolName;
    JSONValue args;
    AgentToolUpdate update;
  };
  /// The final result, after the afterToolCall hook.
  struct ToolExecutionEnd {
    std::string toolCallId;
    std::string toolName;
    AgentToolResult result;
    bool isError = false;
  };
  struct AgentStart {};
  struct TurnStart {};

  using Storage = std::variant<AgentEnd, TurnEnd, RunFailed, MessageStart, MessageUpdate,
                               MessageEnd, ToolExecutionStart, ToolExecutionUpdate,
                               ToolExecutionEnd, AgentStart, TurnStart>;

  static AgentLoopEvent agentEnd(std::vector<AgentMessage> messages) {
    return AgentLoopEvent(AgentEnd{std::move(messages)});
  }
  static AgentLoopEvent turnEnd(AgentMessage message, std::vector<ToolResultMessage> results) {
    return AgentLoopEvent(TurnEnd{std::move(message), std::move(results)});
  }
  static AgentLoopEvent runFailed(AgentRunFailure failure) {
    return AgentLoopEvent(RunFailed{std::move(failure)});
  }
  static AgentLoopEvent messageStart(AgentMessage message) {
    return AgentLoopEvent(MessageStart{std::move(message)});
  }
  static AgentLoopEvent messageUpdate(AssistantMessageSnapshot message,
                                      AssistantMessageEvent event) {
    return AgentLoopEvent(MessageUpdate{std::move(message), std::move(event)});
  }
  static AgentLoopEvent messageEnd(AgentMessage message) {
    return AgentLoopEvent(MessageEnd{std::move(message)});
  }
  static AgentLoopEvent toolExecutionStart(std::string toolCallId, std::string toolName,
                                           JSONValue args) {
    return AgentLoopEvent(
        ToolExecutionStart{std::move(toolCallId), std::move(toolName), std::move(args)});
  }
  static AgentLoopEvent toolExecutionUpdate(std::string toolCallId, std::string toolName,
                                            JSONValue args, AgentToolUpdate update) {
    return AgentLoopEvent(ToolExecutionUpdate{std::move(toolCallId), std::move(toolName),
                                              std::move(args), std::move(update)});
  }
  static AgentLoopEvent toolExecutionEnd(std::string toolCallId, std::string toolName,
                                         AgentToolResult result, bool isError) {
    return AgentLoopEvent(ToolExecutionEnd{std::move(toolCallId), std::move(toolName),
                                           std::move(result), isError});
  }
  static AgentLoopEvent agentStart() { return AgentLoopEvent(AgentStart{}); }
  static AgentLoopEvent turnStart() { return AgentLoopEvent(TurnStart{}); }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  /// The payload when the event is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }

 private:
  explicit AgentLoopEvent(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

/// The event sink of one run. It blocks until the event has been folded into the agent's state
/// and every listener has returned; it never throws. In a parallel tool batch it is called from
/// several threads at once.
using AgentLoopEmit = std::function<void(const AgentLoopEvent&)>;

}  // namespace brivel::agent
