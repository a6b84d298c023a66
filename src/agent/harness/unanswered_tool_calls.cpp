#include "agent/harness/unanswered_tool_calls.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_log.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/answer_interrupted_tool_calls.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/session_entry.hpp"
#include "agent/session/session_manager.hpp"

namespace brivel::agent {
namespace {

/// The newest branch entries read first: a reply and its results, with room for a few
/// entries of other kinds. A batch with more results than that is read in doubling windows.
constexpr std::size_t kFirstUnansweredWindow = 16;

/// How many of the log's newest events are searched for results the tree lacks: a kill leaves
/// them among the events of the one batch that was running.
constexpr int64_t kUnansweredSearchEvents = 256;

/// What answering a call needs of it: its arguments, which can be megabytes (a file to write),
/// are never copied.
struct WaitingCall {
  std::string id;
  std::string name;
};

/// The calls of a reply that no result follows, in call order.
struct UnansweredCalls {
  std::vector<WaitingCall> calls;
  /// The branch's messages were read to their start, or to the reply: nothing more to read.
  bool isSettled = true;
};

/// Looks at the message entries of the newest `window` branch entries: the newest message that
/// is no result, and the results after it. Anything but a reply there (a prompt, a mailbox
/// delivery) means no call waits for its result.
UnansweredCalls unansweredCallsWithin(SessionManager& session, std::size_t window) {
  std::size_t seen = 0;
  bool isWholeBranch = true;
  bool hasOtherMessage = false;
  std::vector<WaitingCall> replyCalls;
  std::set<std::string> answered;
  session.visitBranchMessagesAfter(
      [&](const std::string&) {
        if (++seen <= window) return false;
        isWholeBranch = false;
        return true;
      },
      [&](const SessionEntry& entry) {
        const auto& message = entry.getIf<MessageEntry>()->message;
        if (const auto* result = message.getIf<ToolResultMessage>()) {
          answered.insert(result->toolCallId);
          return;
        }
        hasOtherMessage = true;
        answered.clear();
        replyCalls.clear();
        const auto* reply = message.getIf<AssistantMessage>();
        if (!reply) return;
        for (const auto& block : reply->content) {
          if (const auto* call = block.getIf<AgentToolCallBlock>()) {
            replyCalls.push_back(WaitingCall{call->id, call->name});
          }
        }
      });
  if (!hasOtherMessage) return UnansweredCalls{{}, isWholeBranch};
  std::erase_if(replyCalls, [&](const WaitingCall& call) { return answered.contains(call.id); });
  return UnansweredCalls{std::move(replyCalls), true};
}

std::vector<WaitingCall> unansweredCallsOf(SessionManager& session) {
  for (auto window = kFirstUnansweredWindow;; window *= 2) {
    auto unanswered = unansweredCallsWithin(session, window);
    if (unanswered.isSettled) return std::move(unanswered.calls);
  }
}

/// The results the log's current branch holds for `calls`, oldest first.
std::vector<ToolCallExecutionCompleted> loggedResultsOf(AgentEventLog& log,
                                                        const std::vector<WaitingCall>& calls) {
  const auto leaf = log.currentLeaf();
  if (!leaf) return {};
  std::vector<ToolCallExecutionCompleted> results;
  for (const auto& entry : log.loadLatestDurables(*leaf, kUnansweredSearchEvents)) {
    const auto* execution = entry.event.getIf<ToolCallExecutionCompleted>();
    if (!execution) continue;
    const bool isWaited = std::any_of(calls.begin(), calls.end(), [&](const auto& call) {
      return call.id == execution->callId.rawValue;
    });
    const bool isTaken = std::any_of(results.begin(), results.end(), [&](const auto& result) {
      return result.callId == execution->callId;
    });
    if (isWaited && !isTaken) results.push_back(*execution);
  }
  return results;
}

/// The result message the tool's run gave, as the log holds it. What the model read of a
/// failure was its first text block, which the log keeps as the failure's message.
ToolResultMessage resultMessageOf(const WaitingCall& call, const ToolCallResult& result) {
  ToolResultMessage message;
  message.toolCallId = call.id;
  message.toolName = call.name;
  if (const auto* failure = result.failureIf()) {
    const auto* toolFailure = failure->getIf<AgentFailure::Tool>();
    message.content = {
        ContentBlock::text(toolFailure ? toolFailure->message : failure->displayMessage())};
    message.isError = true;
    return message;
  }
  for (const auto& item : *result.contentIf()) message.content.push_back(item.toContentBlock());
  return message;
}

ToolResultMessage interruptedResultOf(const WaitingCall& call) {
  ToolResultMessage message;
  message.toolCallId = call.id;
  message.toolName = call.name;
  message.content = {ContentBlock::text(std::string(kInterruptedToolCallText))};
  message.isError = true;
  return message;
}

}  // namespace

void answerUnansweredToolCalls(SessionManager& session, AgentEventLog& log) {
  const auto calls = unansweredCallsOf(session);
  if (calls.empty()) return;
  // In call order, as a running batch stores its results whatever order its tools finished
  // in: a vendor that pairs results with calls by position (two calls of one tool) would
  // otherwise read each result as the other's. The log holds the finished ones in the order
  // they finished; the turn's reconciliation stores them again where the tree's order parts
  // from it.
  const auto logged = loggedResultsOf(log, calls);
  for (const auto& call : calls) {
    const auto result = std::find_if(logged.begin(), logged.end(), [&](const auto& execution) {
      return execution.callId.rawValue == call.id;
    });
    (void)session.appendMessage(
        AgentMessage::toolResult(result == logged.end() ? interruptedResultOf(call)
                                                        : resultMessageOf(call, result->result)));
  }
}

}  // namespace brivel::agent
