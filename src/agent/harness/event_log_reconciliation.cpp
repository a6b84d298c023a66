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
#include "agent/harness/compaction_events.hpp"
#include "agent/harness/event_leaf_index.hpp"
#include "agent/harness/loop_event_translation.hpp"
#include "agent/harness/move_reconciliation.hpp"
#include "agent/harness/unanswered_tool_calls.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/loop/agent_loop_event.hpp"
#include "agent/session/compaction_entry.hpp"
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

/// A compaction counts as a message here: the model is sent its summary, and the transcript
/// shows its completed event, which a running harness stores as it stores a message's events.
enum class MessageKind { user, assistant, toolResult, mailbox, compaction };

/// A message of the tree's branch that a running turn publishes events for, or a compaction.
struct TreeMessage {
  MessageKind kind = MessageKind::user;
  const SessionEntry* entry = nullptr;
  /// None for a compaction.
  const AgentMessage* message = nullptr;
  /// A tool result's call, or a compaction's id.
  std::optional<std::string> toolCallId;
};

/// The events of one message on the log's branch: its first and its last.
struct LoggedMessage {
  MessageKind kind = MessageKind::user;
  std::size_t first = 0;
  std::size_t last = 0;
  /// A tool result's call, or a compaction's id.
  std::optional<std::string> toolCallId;
  /// A reply's events end with its llmCallCompleted; a kill can stop them short.
  bool isComplete = true;
};

std::optional<TreeMessage> treeMessageOf(const SessionEntry& entry) {
  if (const auto* compaction = entry.getIf<CompactionEntry>()) {
    const auto completed = compactCompletedEvent(*compaction);
    return TreeMessage{MessageKind::compaction, &entry, nullptr,
                       completed.getIf<CompactCompleted>()->id.rawValue};
  }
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
    } else if (const auto* compacted = event.getIf<CompactCompleted>()) {
      messages.push_back(
          {MessageKind::compaction, position, position, compacted->id.rawValue, true});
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

/// Stores the end of `turn` at the log's leaf, and maps `lastEntry` (the turn's last session
/// entry) to it as a turn's end is mapped.
void appendTurnEnd(AgentEventLog& log, EventLeafIndex& leaves, TurnID turn,
                   const TurnEndReason& reason, const std::optional<std::string>& lastEntry) {
  const auto end =
      log.append(AgentEvent::turnEnded(TurnEnded{std::move(turn), reason}), std::nullopt);
  if (lastEntry) leaves.mapEntry(*lastEntry, end.id);
}

/// Ends the turn a killed process (or a failed write) left running with `reason`, as the
/// running turn would have ended it, and maps the branch's newest session entry to that end as a
/// turn's end is mapped.
void endInterruptedTurn(SessionManager& session, AgentEventLog& log, EventLeafIndex& leaves,
                        const TurnEndReason& reason) {
  auto turn = openTurnOf(log);
  if (!turn) return;
  appendTurnEnd(log, leaves, std::move(*turn), reason, session.getLeafId());
}

/// Session entries mapped to events the log lost, newest first, with those events.
using LostMappings = std::vector<std::pair<std::string, AgentEventID>>;

/// How many of the tree's newest mapped entries may stand at events the log lost before the
/// open stops looking: a power cut loses a tail of a few lines, a few turns at most.
constexpr int64_t kMaxLostMappings = 32;

/// Maps each entry of `lost` that reconciling left at its lost event (one with no events of its
/// own: a compaction, a branch summary) to the event the entry it hangs under stands at, so
/// that a move to it finds its place in the log.
void remapLostEntries(SessionManager& session, EventLeafIndex& leaves, const LostMappings& lost) {
  // Oldest first: an entry's place may be that of a lost one before it.
  for (auto entry = lost.rbegin(); entry != lost.rend(); ++entry) {
    if (leaves.eventFor(entry->first) != std::optional(std::optional(entry->second))) continue;
    std::optional<AgentEventID> place;
    for (auto parent = session.getLinkedParentId(entry->first); parent;
         parent = session.getLinkedParentId(*parent)) {
      if (auto event = leaves.eventFor(*parent)) {
        place = std::move(*event);
        break;
      }
    }
    leaves.mapEntry(entry->first, place);
  }
}

/// Whether `event` ends what is shown of a turn: its end, or a failed model call.
bool isTurnEnd(const AgentEvent& event) {
  const auto which = event.which();
  return which == AgentEvent::Case::turnEnded || which == AgentEvent::Case::llmCallFailed;
}

/// The turn that the prompt at `position` of `events` (a branch, oldest first) comes after
/// while it still runs: the one the newest event before it that names or ends a turn names,
/// unless that event ends it, or the turn is the prompt's own. Absent too when `events` holds
/// no such event before it, and when the branch joins past lost lines on the way back to it (an
/// event there names a parent other than the event before it): a turn's end lost with damaged
/// lines is no end a full disk refused, and storing the events after it again would take them,
/// which the damage did not touch, off the branch.
std::optional<TurnID> turnOpenBeforePrompt(const std::vector<AgentEventEntry>& events,
                                           std::size_t position) {
  const auto* prompted = events[position].event.getIf<Prompted>();
  if (!prompted) return std::nullopt;
  for (auto before = position; before > 0; --before) {
    if (events[before].parentId != events[before - 1].id) return std::nullopt;
    const auto& event = events[before - 1].event;
    if (isTurnEnd(event)) return std::nullopt;
    auto turn = turnOf(event);
    if (!turn) continue;
    if (*turn == prompted->turnId) return std::nullopt;
    return turn;
  }
  return std::nullopt;
}

/// Whether `event` names other events by id: a copy of it would name the originals.
bool namesEvents(const AgentEvent& event) {
  const auto which = event.which();
  return which == AgentEvent::Case::branchChanged || which == AgentEvent::Case::compactStarted ||
         which == AgentEvent::Case::compactCompleted || which == AgentEvent::Case::compactFailed;
}

/// Moves the mapping of the session entry that stands at event `from` to event `to`.
void moveEntryMapping(EventLeafIndex& leaves, const AgentEventID& from, const AgentEventID& to) {
  const auto entry = leaves.entryAt(from);
  if (entry && leaves.eventFor(*entry) == std::optional(std::optional(from))) {
    leaves.mapEntry(*entry, to);
  }
}

/// Ends, in its place, each turn that the log's branch leaves running behind a later prompt:
/// its end was refused (a full disk) and the next prompt was stored after it. The transcript
/// would show that turn's reply running past every later prompt. The end is stored under the
/// turn's last event, and the events after it are stored again after the end, each session
/// entry mapped to its copy; the originals stay stored, off the branch. Looked for among the
/// newest events up to the prompt before which a turn ends or goes on; a stretch holding
/// events that name others by id (a compaction, a move) is left as stored.
void endTurnsLeftOpenBehind(AgentEventLog& log, EventLeafIndex& leaves,
                            const TurnEndReason& reason) {
  const auto leaf = log.currentLeaf();
  if (!leaf) return;
  const auto firstOpen = [](const std::vector<AgentEventEntry>& events) {
    for (std::size_t position = 0; position < events.size(); ++position) {
      if (turnOpenBeforePrompt(events, position)) return std::optional(position);
    }
    return std::optional<std::size_t>();
  };
  // A page that reaches back past a prompt to the event before it that names or ends a turn.
  const auto reachesATurnBefore = [](const std::vector<AgentEventEntry>& page) {
    bool isTurnSeen = false;
    for (const auto& entry : page) {
      if (entry.event.getIf<Prompted>() && isTurnSeen) return true;
      isTurnSeen = isTurnSeen || isTurnEnd(entry.event) || turnOf(entry.event).has_value();
    }
    return false;
  };
  const auto events = latestEvents(log, *leaf, reachesATurnBefore);
  const auto first = firstOpen(events);
  if (!first) return;
  const auto copied = std::span(events).subspan(*first);
  if (std::any_of(copied.begin(), copied.end(),
                  [](const AgentEventEntry& entry) { return namesEvents(entry.event); })) {
    return;
  }
  std::optional<AgentEventID> parent = events[*first].parentId;
  for (std::size_t position = *first; position < events.size(); ++position) {
    if (auto open = turnOpenBeforePrompt(events, position); open && parent) {
      const auto end =
          log.append(AgentEvent::turnEnded(TurnEnded{std::move(*open), reason}), parent);
      // As a turn's end is mapped: its last entry stands at it.
      moveEntryMapping(leaves, *parent, end.id);
      parent = end.id;
    }
    const auto copy = log.append(events[position].event, parent);
    moveEntryMapping(leaves, events[position].id, copy.id);
    parent = copy.id;
  }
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

/// The events that complete `cut`, the reply the log holds cut short at its leaf (a power cut
/// took its last lines), when `stored` is that reply whole: they follow what the log holds of it
/// as the running turn published them. Absent when the log's events are not the first of them.
std::optional<std::vector<AgentEvent>> restOfCutReply(const std::vector<AgentEventEntry>& events,
                                                      const LoggedMessage& cut,
                                                      const TreeMessage& stored, const TurnID& turn,
                                                      const Model& model) {
  if (cut.kind != MessageKind::assistant || cut.isComplete ||
      stored.kind != MessageKind::assistant || cut.last + 1 != events.size()) {
    return std::nullopt;
  }
  // The stored reply names its model call by an id of its own; the log's blocks name the one
  // the stream gave, which the rest must name too.
  const auto& first = events[cut.first].event;
  std::optional<LLMCallID> call;
  if (const auto* content = first.getIf<ContentCompleted>()) call = content->llmCallId;
  if (const auto* reasoning = first.getIf<ReasoningCompleted>()) call = reasoning->llmCallId;
  if (const auto* toolCall = first.getIf<ToolCallCompleted>()) call = toolCall->llmCallId;
  const auto* reply = stored.message->getIf<AssistantMessage>();
  if (!call || !reply) return std::nullopt;
  auto named = *reply;
  named.messageId = call->rawValue;
  auto published = publicEvents(
      AgentLoopEvent::messageEnd(AgentMessage::assistant(std::move(named))), turn.rawValue, model);
  const auto held = cut.last - cut.first + 1;
  if (published.size() <= held) return std::nullopt;
  for (std::size_t index = 0; index < held; ++index) {
    if (!(events[cut.first + index].event == published[index])) return std::nullopt;
  }
  published.erase(published.begin(), published.begin() + static_cast<std::ptrdiff_t>(held));
  return published;
}

MessageReconciliation reconcileMessages(SessionManager& session, AgentEventLog& log,
                                        EventLeafIndex& leaves, const Model& model,
                                        const TurnEndReason& openTurnEnd) {
  const auto leaf = log.currentLeaf();
  // The newest page, read once: an event in it is held, and most opens need no more.
  std::vector<AgentEventEntry> events;
  if (leaf) events = log.loadLatestDurables(*leaf, kFirstPageEvents);
  const auto isInPage = [&](const AgentEventID& id) {
    return std::any_of(events.begin(), events.end(),
                       [&](const auto& entry) { return entry.id == id; });
  };
  // The newest entry whose event is known: both stores agreed up to it. Only the messages
  // after it are read, so a long session opens without reading its whole branch. An entry
  // mapped to an event the log lost (its tail zeroed or cut by a power cut) is passed over:
  // the log is brought up to it again, as to one whose events were never written.
  std::optional<AgentEventID> mappedEvent;
  LostMappings lost;
  const auto unmapped = session.getBranchMessagesAfter(
      [&](const std::string& id) {
        auto event = leaves.eventFor(id);
        if (!event) return false;
        // A log with no events lost them all.
        const bool isLost = *event && std::ssize(lost) < kMaxLostMappings &&
                            (!leaf || (!isInPage(**event) && !isLoggedEvent(log, **event)));
        if (isLost) {
          lost.emplace_back(id, std::move(**event));
          return false;
        }
        mappedEvent = std::move(*event);
        return true;
      },
      SessionManager::BranchMessages::messagesAndCompactions);
  std::vector<TreeMessage> stored;
  for (const auto& entry : unmapped) {
    if (auto message = treeMessageOf(entry)) stored.push_back(*message);
  }
  // A long history without events (one imported, or from before the log) is no damage.
  if (static_cast<int64_t>(stored.size()) > kMaxReconciledEvents) return {};

  if (leaf) {
    // Past the mapped event the page holds what the longer read would; without one, only the
    // whole branch settles whether the log holds more than the tree.
    const bool isWholeBranch = events.empty() || !events.front().parentId;
    if (!isWholeBranch && !(mappedEvent && isInPage(*mappedEvent))) {
      events = log.loadLatestDurables(*leaf, kMaxReconciledEvents);
    }
    if (mappedEvent) {
      const auto found = std::find_if(events.begin(), events.end(),
                                      [&](const auto& entry) { return entry.id == *mappedEvent; });
      if (found != events.end()) {
        events.erase(events.begin(), found + 1);
      } else if (!lost.empty() && isLoggedEvent(log, *mappedEvent)) {
        // The log lost the lines that took it onto the tree's branch (a retry's move and the
        // turn after it), and its leaf fell back to the branch it had left: it follows the tree.
        log.setCurrentLeaf(mappedEvent);
        events.clear();
      } else {
        // The log's leaf is on another branch, or far past the tree: no crash left that.
        return {};
      }
    } else if (!events.empty() && events.front().parentId) {
      return {false, disagreement("the event log holds more than the history")};
    }
  } else if (mappedEvent) {
    return {};
  }
  const auto logged = loggedMessagesOf(events);

  // The tree's message entry a logged message was stored for, when the index recorded one and
  // the tree holds it (an entry of another kind may stand at the same event).
  const auto entryOf = [&](const LoggedMessage& message) -> std::optional<std::string> {
    auto entry = leaves.entryAt(events[message.last].id);
    if (!entry) return std::nullopt;
    const auto held = session.getEntry(*entry);
    if (!held || !(held->getIf<MessageEntry>() || held->getIf<CompactionEntry>())) {
      return std::nullopt;
    }
    return entry;
  };
  std::size_t agreed = 0;
  while (agreed < stored.size() && agreed < logged.size() &&
         isSameMessage(stored[agreed], logged[agreed])) {
    // A message stored for another entry (on a branch the tree has left) is not this one.
    const auto entry = entryOf(logged[agreed]);
    if (entry && *entry != stored[agreed].entry->id()) break;
    ++agreed;
  }
  // What the log holds past the tree is taken back only when a kill can have left it: the one
  // message it was writing, or the results of tools that ran together. More (a lost history,
  // a history from a backup) would empty or cut the conversation the user sees.
  const auto pastTree = std::span(logged).subspan(agreed);
  const bool isOnlyToolResults = std::all_of(
      pastTree.begin(), pastTree.end(),
      [](const LoggedMessage& message) { return message.kind == MessageKind::toolResult; });
  // Messages that part from the tree's branch at one stored for an entry the tree holds on
  // another branch: the log lost the lines that took it to the tree's branch, and cutting it
  // back there loses nothing of either. The messages after that one went on from it on that
  // branch, whether or not the index kept their records (a power cut takes its tail too).
  const auto firstPastTree = std::find_if(
      pastTree.begin(), pastTree.end(),
      [](const LoggedMessage& message) { return message.kind != MessageKind::toolResult; });
  const bool isTreesOtherBranch = firstPastTree != pastTree.end() && entryOf(*firstPastTree);
  if (pastTree.size() > 1 && !isOnlyToolResults && !isTreesOtherBranch) {
    return {false, disagreement(fmt::format("the event log holds {} messages the history lacks",
                                            pastTree.size()))};
  }
  // Messages a running turn maps are mapped to their last event; tool results are not mapped.
  for (std::size_t position = 0; position < agreed; ++position) {
    if (stored[position].kind == MessageKind::toolResult) continue;
    leaves.mapEntry(stored[position].entry->id(), events[logged[position].last].id);
  }
  const auto inLine = [&] {
    remapLostEntries(session, leaves, lost);
    return MessageReconciliation{true, std::nullopt};
  };
  if (agreed == stored.size() && agreed == logged.size()) return inLine();
  // A reply the kill cut short while the tree holds nothing after it: the tree never stores an
  // unfinished reply, so the log's part of it is what the person read, and it stays.
  const bool isCutReply = agreed == stored.size() && pastTree.size() == 1 &&
                          pastTree.front().kind == MessageKind::assistant &&
                          !pastTree.front().isComplete;
  if (isCutReply) return inLine();

  auto position = agreed;
  // The tree's messages continue the turn the log leaves running, under its id.
  std::optional<TurnID> turnId;
  if (agreed < logged.size()) {
    turnId = openTurnOf(log);
    auto rest = turnId && agreed < stored.size()
                    ? restOfCutReply(events, logged[agreed], stored[agreed], *turnId, model)
                    : std::nullopt;
    if (rest) {
      // The blocks the log holds stay, as the person read them; the reply is completed after.
      std::optional<AgentEventID> last;
      for (auto& event : *rest) last = log.append(std::move(event), std::nullopt).id;
      if (last) leaves.mapEntry(stored[agreed].entry->id(), last);
      ++position;
    } else {
      // Cut back to the event the read gives before that message: its parent, or, where the
      // log lost the parent's line (a turn's end zeroed), the newest event above it the log
      // still holds, which the branch joins to. The lost parent names no stored entry.
      const auto first = logged[agreed].first;
      log.setCurrentLeaf(first > 0 ? std::optional(events[first - 1].id) : mappedEvent);
      turnId = openTurnOf(log);
    }
  } else {
    turnId = openTurnOf(log);
  }
  for (; position < stored.size(); ++position) {
    const auto& message = stored[position];
    const bool isCompaction = message.kind == MessageKind::compaction;
    if ((message.kind == MessageKind::user || isCompaction) && turnId) {
      // The turn before a prompt ends before it, where the tree ends it: a turn left open reads
      // as a reply still running, shown past every later prompt. A compaction runs between
      // turns.
      appendTurnEnd(log, leaves, std::move(*turnId), openTurnEnd,
                    session.getLinkedParentId(message.entry->id()));
      turnId.reset();
    }
    if (isCompaction) {
      // Stored as the harness stored it once the history held it: the history is whole, so the
      // log lost it (a power cut took its tail) or never got to it (a kill between the two).
      const auto completed =
          log.append(compactCompletedEvent(*message.entry->getIf<CompactionEntry>()), std::nullopt);
      leaves.mapEntry(message.entry->id(), completed.id);
      continue;
    }
    if (message.kind == MessageKind::user || !turnId) turnId = TurnID(newTurnId());
    // As a running turn does, so that a retry of the recovered turn finds its prompt.
    if (message.kind == MessageKind::user) leaves.mapTurn(turnId->rawValue, message.entry->id());
    std::optional<AgentEventID> last;
    for (auto& event : publicEvents(loopEventOf(message), turnId->rawValue, model)) {
      last = log.append(std::move(event), std::nullopt).id;
    }
    if (last && message.kind != MessageKind::toolResult) leaves.mapEntry(message.entry->id(), last);
  }
  return inLine();
}

}  // namespace

std::optional<std::string> reconcileEventLog(SessionManager& session, AgentEventLog& log,
                                             EventLeafIndex& leaves, const Model& model,
                                             const TurnEndReason& openTurnEnd) {
  reconcileInterruptedMove(session, log, leaves);
  answerUnansweredToolCalls(session, log);
  auto reconciled = reconcileMessages(session, log, leaves, model, openTurnEnd);
  if (reconciled.isInLine) {
    endTurnsLeftOpenBehind(log, leaves, openTurnEnd);
    endInterruptedTurn(session, log, leaves, openTurnEnd);
  }
  return std::move(reconciled.note);
}

}  // namespace brivel::agent
