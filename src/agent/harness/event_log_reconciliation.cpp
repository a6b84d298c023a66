#include "agent/harness/event_log_reconciliation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/harness/agent_event_log.hpp"
#include "agent/harness/event_leaf_index.hpp"
#include "agent/harness/loop_event_translation.hpp"
#include "agent/harness/move_reconciliation.hpp"
#include "agent/harness/unanswered_tool_calls.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/loop/agent_loop_event.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/session_manager.hpp"
#include "platform/unicode_case.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

// Turn ids look like the ones a running harness gives its operations.
std::string newTurnId() { return platform::toUppercase(platform::newUuidV4()); }

/// How many events past the newest mapped entry are looked at. A kill leaves at most one
/// message's worth of disagreement; anything beyond this is no crash's doing and is left alone.
constexpr int64_t kMaxReconciledEvents = 256;

/// The events read first. A session closed as usual leaves its tree's newest message mapped to
/// the log's leaf or a few events before it, so a page this short usually settles both checks
/// and a long session's open decodes a few events rather than a segment or two of them.
constexpr int64_t kFirstPageEvents = 16;

/// The newest events of the log's branch up to `leaf`, oldest first: the first page when it is
/// the whole branch or `isSettled` holds for it, else up to kMaxReconciledEvents. `isSettled`
/// must hold only for a page whose outcome more events before it would not change.
std::vector<AgentEventEntry> latestEvents(
    AgentEventLog& log, const AgentEventID& leaf,
    const std::function<bool(const std::vector<AgentEventEntry>&)>& isSettled) {
  auto events = log.loadLatestDurables(leaf, kFirstPageEvents);
  const bool isWholeBranch = events.empty() || !events.front().parentId;
  if (isWholeBranch || isSettled(events)) return events;
  return log.loadLatestDurables(leaf, kMaxReconciledEvents);
}

enum class MessageKind { user, assistant, toolResult, mailbox };

/// A message of the tree's branch that a running turn publishes events for.
struct TreeMessage {
  MessageKind kind = MessageKind::user;
  const SessionEntry* entry = nullptr;
  const AgentMessage* message = nullptr;
  std::optional<std::string> toolCallId;
};

/// The events of one message on the log's branch: its first and its last.
struct LoggedMessage {
  MessageKind kind = MessageKind::user;
  std::size_t first = 0;
  std::size_t last = 0;
  std::optional<std::string> toolCallId;
  /// A reply's events end with its llmCallCompleted; a kill can stop them short.
  bool isComplete = true;
};

std::optional<TreeMessage> treeMessageOf(const SessionEntry& entry) {
  const auto* messageEntry = entry.getIf<MessageEntry>();
  if (!messageEntry) return std::nullopt;
  const auto& message = messageEntry->message;
  TreeMessage result{MessageKind::user, &entry, &message, std::nullopt};
  if (message.getIf<UserMessage>()) return result;
  if (message.getIf<AssistantMessage>()) {
    result.kind = MessageKind::assistant;
    return result;
  }
  if (const auto* toolResult = message.getIf<ToolResultMessage>()) {
    result.kind = MessageKind::toolResult;
    result.toolCallId = toolResult->toolCallId;
    return result;
  }
  if (message.getIf<MailboxMessage>()) {
    result.kind = MessageKind::mailbox;
    return result;
  }
  // Context, custom and summary messages have no events of their own.
  return std::nullopt;
}

/// Groups the message events of `events` (root first) by message; other events (turn ends,
/// failures, settings) belong to no message and are passed over.
std::vector<LoggedMessage> loggedMessagesOf(const std::vector<AgentEventEntry>& events) {
  std::vector<LoggedMessage> messages;
  const auto isOpenReply = [&] {
    return !messages.empty() && messages.back().kind == MessageKind::assistant &&
           !messages.back().isComplete;
  };
  for (std::size_t position = 0; position < events.size(); ++position) {
    const auto& event = events[position].event;
    const auto which = event.which();
    // A reply that failed or whose turn ended before it did is one the tree never stores:
    // what the log holds of it is the partial reply the person read, not a kill's leftover.
    if ((which == AgentEvent::Case::llmCallFailed || which == AgentEvent::Case::turnEnded) &&
        isOpenReply()) {
      messages.pop_back();
      continue;
    }
    if (which == AgentEvent::Case::prompted || which == AgentEvent::Case::mailbox) {
      const auto kind =
          which == AgentEvent::Case::prompted ? MessageKind::user : MessageKind::mailbox;
      messages.push_back({kind, position, position, std::nullopt, true});
    } else if (const auto* execution = event.getIf<ToolCallExecutionCompleted>()) {
      messages.push_back(
          {MessageKind::toolResult, position, position, execution->callId.rawValue, true});
    } else if (which == AgentEvent::Case::contentCompleted ||
               which == AgentEvent::Case::reasoningCompleted ||
               which == AgentEvent::Case::toolCallCompleted ||
               which == AgentEvent::Case::llmCallCompleted) {
      const bool isEnd = which == AgentEvent::Case::llmCallCompleted;
      if (isOpenReply()) {
        messages.back().last = position;
        messages.back().isComplete = isEnd;
      } else {
        messages.push_back({MessageKind::assistant, position, position, std::nullopt, isEnd});
      }
    }
  }
  return messages;
}

bool isSameMessage(const TreeMessage& stored, const LoggedMessage& logged) {
  return stored.kind == logged.kind && stored.toolCallId == logged.toolCallId && logged.isComplete;
}

/// The loop event whose translation gives the message's durable events, as a running turn
/// published them.
AgentLoopEvent loopEventOf(const TreeMessage& stored) {
  if (const auto* toolResult = stored.message->getIf<ToolResultMessage>()) {
    return AgentLoopEvent::toolExecutionEnd(
        toolResult->toolCallId, toolResult->toolName,
        AgentToolResult{toolResult->content, toolResult->details.value_or(JSONValue()),
                        std::nullopt},
        toolResult->isError);
  }
  return AgentLoopEvent::messageEnd(*stored.message);
}

// The turn of an event that names one.
std::optional<TurnID> turnOf(const AgentEvent& event) {
  if (const auto* prompted = event.getIf<Prompted>()) return prompted->turnId;
  if (const auto* content = event.getIf<ContentCompleted>()) return content->turnId;
  if (const auto* reasoning = event.getIf<ReasoningCompleted>()) return reasoning->turnId;
  if (const auto* call = event.getIf<ToolCallCompleted>()) return call->turnId;
  if (const auto* ended = event.getIf<TurnEnded>()) return ended->turnId;
  return std::nullopt;
}

/// The turn the log's branch leaves running: the turn of the newest event that names one,
/// unless that event ends it. A failed model call ends what is shown of its turn as well (its
/// turn end may be what the kill cut off), so a turn whose newest word is one stays as it is.
std::optional<TurnID> openTurnOf(AgentEventLog& log) {
  const auto leaf = log.currentLeaf();
  if (!leaf) return std::nullopt;
  // The newest event that ends a turn or names one decides.
  const auto decidingEvent = [](const std::vector<AgentEventEntry>& events) {
    return std::find_if(events.rbegin(), events.rend(), [](const AgentEventEntry& entry) {
      const auto which = entry.event.which();
      return which == AgentEvent::Case::turnEnded || which == AgentEvent::Case::llmCallFailed ||
             turnOf(entry.event).has_value();
    });
  };
  const auto events = latestEvents(
      log, *leaf, [&](const auto& page) { return decidingEvent(page) != page.rend(); });
  const auto deciding = decidingEvent(events);
  if (deciding == events.rend()) return std::nullopt;
  const auto which = deciding->event.which();
  if (which == AgentEvent::Case::turnEnded || which == AgentEvent::Case::llmCallFailed) {
    return std::nullopt;
  }
  return turnOf(deciding->event);
}

/// Ends the turn a killed process (or a failed write) left running with `reason`, as the
/// running turn would have ended it, and maps the branch's newest session entry to that end as a
/// turn's end is mapped.
void endInterruptedTurn(SessionManager& session, AgentEventLog& log, EventLeafIndex& leaves,
                        const TurnEndReason& reason) {
  auto turn = openTurnOf(log);
  if (!turn) return;
  const auto end =
      log.append(AgentEvent::turnEnded(TurnEnded{std::move(*turn), reason}), std::nullopt);
  if (const auto leaf = session.getLeafId()) leaves.mapEntry(*leaf, end.id);
}

std::string disagreement(std::string_view detail) {
  return fmt::format(
      "The event log and the history disagree further than an interrupted turn leaves them "
      "({}); both are left as stored.",
      detail);
}

/// What reconciling the messages of the two stores came to.
struct MessageReconciliation {
  /// The log's branch follows the tree's: a turn it leaves running can be ended.
  bool isInLine = false;
  /// Words for the user when the two are left disagreeing.
  std::optional<std::string> note;
};

MessageReconciliation reconcileMessages(SessionManager& session, AgentEventLog& log,
                                        EventLeafIndex& leaves, const Model& model) {
  // The newest entry whose event is known: both stores agreed up to it. Only the messages
  // after it are read, so a long session opens without reading its whole branch.
  std::optional<AgentEventID> mappedEvent;
  const auto unmapped = session.getBranchMessagesAfter([&](const std::string& id) {
    auto event = leaves.eventFor(id);
    if (event) mappedEvent = std::move(*event);
    return event.has_value();
  });
  std::vector<TreeMessage> stored;
  for (const auto& entry : unmapped) {
    if (auto message = treeMessageOf(entry)) stored.push_back(*message);
  }
  // A long history without events (one imported, or from before the log) is no damage.
  if (static_cast<int64_t>(stored.size()) > kMaxReconciledEvents) return {};

  std::vector<AgentEventEntry> events;
  if (const auto leaf = log.currentLeaf()) {
    // Past the mapped event the page holds what the longer read would; without one, only the
    // whole branch settles whether the log holds more than the tree.
    events = latestEvents(log, *leaf, [&](const std::vector<AgentEventEntry>& page) {
      return mappedEvent && std::any_of(page.begin(), page.end(), [&](const auto& entry) {
               return entry.id == *mappedEvent;
             });
    });
    if (mappedEvent) {
      const auto found = std::find_if(events.begin(), events.end(),
                                      [&](const auto& entry) { return entry.id == *mappedEvent; });
      // The log's leaf is on another branch, or far past the tree: no crash left that.
      if (found == events.end()) return {};
      events.erase(events.begin(), found + 1);
    } else if (!events.empty() && events.front().parentId) {
      return {false, disagreement("the event log holds more than the history")};
    }
  } else if (mappedEvent) {
    return {};
  }
  const auto logged = loggedMessagesOf(events);

  std::size_t agreed = 0;
  while (agreed < stored.size() && agreed < logged.size() &&
         isSameMessage(stored[agreed], logged[agreed])) {
    ++agreed;
  }
  // What the log holds past the tree is taken back only when a kill can have left it: the one
  // message it was writing, or the results of tools that ran together. More (a lost history,
  // a history from a backup) would empty or cut the conversation the user sees.
  const auto pastTree = std::span(logged).subspan(agreed);
  const bool isOnlyToolResults = std::all_of(
      pastTree.begin(), pastTree.end(),
      [](const LoggedMessage& message) { return message.kind == MessageKind::toolResult; });
  if (pastTree.size() > 1 && !isOnlyToolResults) {
    return {false, disagreement(fmt::format("the event log holds {} messages the history lacks",
                                            pastTree.size()))};
  }
  // Messages a running turn maps are mapped to their last event; tool results are not mapped.
  for (std::size_t position = 0; position < agreed; ++position) {
    if (stored[position].kind == MessageKind::toolResult) continue;
    leaves.mapEntry(stored[position].entry->id(), events[logged[position].last].id);
  }
  if (agreed == stored.size() && agreed == logged.size()) return {true, std::nullopt};
  // A reply the kill cut short while the tree holds nothing after it: the tree never stores an
  // unfinished reply, so the log's part of it is what the person read, and it stays.
  const bool isCutReply = agreed == stored.size() && pastTree.size() == 1 &&
                          pastTree.front().kind == MessageKind::assistant &&
                          !pastTree.front().isComplete;
  if (isCutReply) return {true, std::nullopt};

  if (agreed < logged.size()) log.setCurrentLeaf(events[logged[agreed].first].parentId);
  // The tree's messages continue the turn the log leaves running, under its id.
  std::optional<std::string> turnId;
  if (auto open = openTurnOf(log)) turnId = std::move(open->rawValue);
  for (std::size_t position = agreed; position < stored.size(); ++position) {
    const auto& message = stored[position];
    if (message.kind == MessageKind::user || !turnId) turnId = newTurnId();
    // As a running turn does, so that a retry of the recovered turn finds its prompt.
    if (message.kind == MessageKind::user) leaves.mapTurn(*turnId, message.entry->id());
    std::optional<AgentEventID> last;
    for (auto& event : publicEvents(loopEventOf(message), turnId, model)) {
      last = log.append(std::move(event), std::nullopt).id;
    }
    if (last && message.kind != MessageKind::toolResult) leaves.mapEntry(message.entry->id(), last);
  }
  return {true, std::nullopt};
}

}  // namespace

std::optional<std::string> reconcileEventLog(SessionManager& session, AgentEventLog& log,
                                             EventLeafIndex& leaves, const Model& model,
                                             const TurnEndReason& openTurnEnd) {
  reconcileInterruptedMove(session, log, leaves);
  answerUnansweredToolCalls(session, log);
  auto reconciled = reconcileMessages(session, log, leaves, model);
  if (reconciled.isInLine) endInterruptedTurn(session, log, leaves, openTurnEnd);
  return std::move(reconciled.note);
}

}  // namespace brivel::agent
