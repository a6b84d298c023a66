#include "chat/model/chat_timeline_reducer.hpp"

#include <string>
#include <utility>

#include "agent/io/agent_failure.hpp"
#include "agent/messages/answer_interrupted_tool_calls.hpp"
#include "platform/clock.hpp"

namespace brivel::chat {
namespace {

bool hasPart(const ChatMessage& message, const ChatContentID& id) {
  for (const auto& part : message.content) {
    if (part.id() == id) return true;
  }
  return false;
}

ChatMessageStatus statusFor(const agent::TurnEndReason& reason,
                            const ChatTimelineReducer::FailureText& failureText) {
  switch (reason.which()) {
    case agent::TurnEndReason::Case::completed:
      return ChatMessageStatus::complete();
    case agent::TurnEndReason::Case::aborted:
      return ChatMessageStatus::aborted();
    case agent::TurnEndReason::Case::interrupted:
      return ChatMessageStatus::interrupted();
    case agent::TurnEndReason::Case::failed:
      return ChatMessageStatus::failed(failureText(*reason.failureIf()));
  }
  return ChatMessageStatus::complete();
}

MessageID assistantMessageID(const agent::TurnID& turnId) {
  return MessageID("assistant-" + turnId.rawValue);
}

// A card still running when its reply or turn is cut off (the process died, the next turn
// began, the stream dropped after a whole call, Stop) runs no more. It fails as the reopened
// session's history answers such a call, so it reads the same whether or not that answer could
// be stored. It holds no result: one that comes later, live or from a newer page, still takes
// its place.
void settleRunningTools(ChatMessage& message) {
  if (message.status.which() == ChatMessageStatus::Case::streaming ||
      message.status.which() == ChatMessageStatus::Case::complete) {
    return;
  }
  for (auto& part : message.content) {
    const auto* activity = part.getIf<ChatToolActivity>();
    if (!activity || (activity->state.which() != ChatToolState::Case::running &&
                      activity->state.which() != ChatToolState::Case::pending)) {
      continue;
    }
    auto settled = *activity;
    settled.state = ChatToolState::failed(
        agent::AgentFailure::tool(settled.name, std::string(agent::kInterruptedToolCallText))
            .displayMessage());
    settled.liveOutput = {};
    settled.statusText.reset();
    settled.progress.reset();
    part = ChatContent::tool(std::move(settled));
  }
}

ChatMessage withStatus(const ChatMessage& message, ChatMessageStatus status) {
  auto copy = message;
  copy.status = std::move(status);
  return copy;
}

}  // namespace

// The older fold's parts that the newer one lacks come first, then the newer fold's parts,
// which are the later word on every part both hold, each at its place in its reply (a reasoning
// block the newer fold completed belongs before the older fold's answer). The older fold saw
// the first event, so its time stands; the newer fold saw the latest, so its status does.
ChatMessage ChatTimelineReducer::mergeMessages(const ChatMessage& older,
                                               const ChatMessage& newer) const {
  ChatMessage merged = newer;
  merged.timestamp = older.timestamp;
  merged.content.clear();
  for (const auto& part : older.content) {
    if (!hasPart(newer, part.id())) merged.content.push_back(part);
  }
  for (const auto& part : newer.content) {
    const auto at = placeFor(merged, part);
    merged.content.insert(merged.content.begin() + static_cast<std::ptrdiff_t>(at), part);
  }
  return merged;
}

ChatTimelineReducer::ChatTimelineReducer() : ChatTimelineReducer(platform::currentTimeMs) {}

ChatTimelineReducer::ChatTimelineReducer(Clock clock, FailureText failureText)
    : clock_(std::move(clock)),
      failureText_(failureText ? std::move(failureText) : [](const agent::AgentFailure& failure) {
        return failure.displayMessage();
      }) {}

ChatTimelineReducer::TimelinePtr ChatTimelineReducer::timeline() {
  if (!sealedSnapshot_) {
    if (head_) {
      auto [messages, holeIndex] = sealedAcrossHole();
      sealedSnapshot_ = std::move(messages);
      snapshotHoleIndex_ = holeIndex;
    } else {
      sealedSnapshot_ = ChatMessageList(sealedMessages_);
      snapshotHoleIndex_.reset();
    }
  }
  return std::make_shared<const ChatTimeline>(ChatTimeline{*sealedSnapshot_, streamingMessage_,
                                                           hasEarlier_ && !head_, activeLeaf_,
                                                           {}, snapshotHoleIndex_});
}

std::pair<ChatMessageList, std::size_t> ChatTimelineReducer::sealedAcrossHole() const {
  std::vector<MessagePtr> messages;
  messages.reserve(head_->sealedMessages_.size() + 1 + sealedMessages_.size());
  // A turn cut by the hole shows once, below it, where its later output is.
  for (const auto& message : head_->sealedMessages_) {
    if (!isShown(message->id)) messages.push_back(message);
  }
  if (const auto& unfinished = head_->streamingMessage_; unfinished && !isShown(unfinished->id)) {
    // Its turn goes on in the hole: no word of its end is loaded, and it is not live.
    const auto ending = turnEndings_.find(*head_->streamingTurnId_);
    messages.push_back(std::make_shared<const ChatMessage>(withStatus(
        *unfinished,
        ending != turnEndings_.end() ? ending->second : ChatMessageStatus::complete())));
  }
  const auto holeIndex = messages.size();
  messages.insert(messages.end(), sealedMessages_.begin(), sealedMessages_.end());
  return {ChatMessageList(std::move(messages)), holeIndex};
}

void ChatTimelineReducer::reset() {
  sealedMessages_.clear();
  sealedMessageIDs_.clear();
  sealedSnapshot_.reset();
  streamingMessage_.reset();
  streamingTurnId_.reset();
  messageForToolCall_.clear();
  loadedDurableIds_.clear();
  turnEndings_.clear();
  llmCallForToolCall_.clear();
  unclaimedFailure_.reset();
  standaloneFailureOfTurn_.clear();
  failedEndShownAlone_.clear();
  endPlaceOfTurn_.clear();
  turnsEndedLast_.clear();
  hasFoldedReply_ = false;
  leadingTurnEnd_.reset();
  waitingToolResults_.clear();
  head_.reset();
}

ChatTimelineReducer::TimelinePtr ChatTimelineReducer::replaceAll(
    const std::vector<agent::AgentEventEntry>& page, bool hasEarlier) {
  auto liveMessage = std::move(streamingMessage_);
  auto liveTurn = std::move(streamingTurnId_);
  reset();
  hasEarlier_ = hasEarlier;
  for (const auto& entry : page) foldDurable(entry);

  // The page was read from the log and holds none of the deltas already shown live; while the
  // page leaves the live turn running, the live message is the newer word on it.
  const bool liveTurnGoesOn = liveMessage && !turnEndings_.contains(*liveTurn) &&
                              !sealedMessageIDs_.contains(liveMessage->id) &&
                              (!streamingTurnId_ || *streamingTurnId_ == *liveTurn);
  if (liveTurnGoesOn) {
    auto message = streamingMessage_ ? mergeMessages(*streamingMessage_, *liveMessage)
                                     : *liveMessage;
    mapToolCalls(message);
    streamingMessage_ = std::make_shared<const ChatMessage>(std::move(message));
    streamingTurnId_ = std::move(liveTurn);
  }
  return timeline();
}

ChatTimelineReducer::TimelinePtr ChatTimelineReducer::prependEarlier(
    const std::vector<agent::AgentEventEntry>& page, bool hasEarlier) {
  hasEarlier_ = hasEarlier;
  ChatTimelineReducer pageReducer(clock_);
  // Read back to where the pages read from the start end (or to the start): the hole closes.
  bool reachesHead = head_ && !hasEarlier;
  for (const auto& entry : page) {
    if (head_ && head_->loadedDurableIds_.contains(entry.id)) {
      reachesHead = true;
      continue;
    }
    if (!loadedDurableIds_.insert(entry.id)) continue;
    pageReducer.foldDurable(entry);
  }
  prependFolded(pageReducer);
  if (reachesHead) closeHole();
  return timeline();
}

ChatTimelineReducer::TimelinePtr ChatTimelineReducer::appendFromStart(
    const std::vector<agent::AgentEventEntry>& page, bool hasLater) {
  if (!hasEarlier_ && !head_) return nullptr;
  if (!head_) head_ = std::make_unique<ChatTimelineReducer>(clock_);
  bool reachesLoaded = !hasLater;
  for (const auto& entry : page) {
    if (loadedDurableIds_.contains(entry.id)) {
      reachesLoaded = true;
      continue;
    }
    head_->foldDurable(entry);
  }
  sealedSnapshot_.reset();
  if (reachesLoaded) closeHole();
  return timeline();
}

void ChatTimelineReducer::closeHole() {
  const auto head = std::move(head_);
  hasEarlier_ = false;
  loadedDurableIds_.insertAll(head->loadedDurableIds_);
  prependFolded(*head);
  sealedSnapshot_.reset();
}

void ChatTimelineReducer::prependFolded(ChatTimelineReducer& pageReducer) {
  for (auto& [callId, result] : pageReducer.waitingToolResults_) {
    waitingToolResults_.try_emplace(callId, std::move(result));
  }
  for (const auto& [callId, llmCallId] : pageReducer.llmCallForToolCall_) {
    llmCallForToolCall_.try_emplace(callId, llmCallId);
  }
  // What the page knows of how its turns ended serves the pages older still. A failure the
  // page leaves unclaimed is that of the turn whose end leads the shown history: no reply
  // stands between the two.
  failedEndShownAlone_.insert(pageReducer.failedEndShownAlone_.begin(),
                              pageReducer.failedEndShownAlone_.end());
  if (pageReducer.unclaimedFailure_ && leadingTurnEnd_) {
    pageReducer.standaloneFailureOfTurn_.try_emplace(*leadingTurnEnd_,
                                                     *pageReducer.unclaimedFailure_);
    // That failure is the one the turn's end stood for on its own.
    if (failedEndShownAlone_.erase(*leadingTurnEnd_) > 0) {
      removeSealedMessage(assistantMessageID(*leadingTurnEnd_));
    }
  }
  for (const auto& [turn, failure] : pageReducer.standaloneFailureOfTurn_) {
    standaloneFailureOfTurn_.try_emplace(turn, failure);
  }
  for (const auto& [turn, ending] : pageReducer.turnEndings_) turnEndings_.try_emplace(turn, ending);
  // What followed the page's last turn ends is what the newer history shows first.
  const auto newerFirst = sealedMessages_.empty() ? std::nullopt
                                                  : std::optional(sealedMessages_.front()->id);
  for (const auto& [turn, place] : pageReducer.endPlaceOfTurn_) {
    endPlaceOfTurn_.try_emplace(turn, place ? place : newerFirst);
  }
  if (pageReducer.hasFoldedReply_ || pageReducer.leadingTurnEnd_) {
    leadingTurnEnd_ = pageReducer.leadingTurnEnd_;
  }
  // The page's unfinished message either continues a shown message (merged below), belongs
  // to a turn whose model call failed in a newer page (it takes the place of that failure,
  // shown on its own there), or to a turn that ended in a newer page, or without any word of
  // its end: it is not live.
  if (pageReducer.streamingMessage_) {
    const auto& turn = *pageReducer.streamingTurnId_;
    if (const auto failure = standaloneFailureIndex(turn)) {
      auto message = withWaitingToolResults(
          withStatus(*pageReducer.streamingMessage_, sealedMessages_[*failure]->status));
      settleRunningTools(message);
      mapToolCalls(message);
      sealedMessageIDs_.erase(sealedMessages_[*failure]->id);
      sealedMessageIDs_.insert(message.id);
      sealedMessages_[*failure] = std::make_shared<const ChatMessage>(std::move(message));
      sealedSnapshot_.reset();
      standaloneFailureOfTurn_.erase(turn);
    } else {
      const auto ending = turnEndings_.find(turn);
      auto message = withStatus(*pageReducer.streamingMessage_, ending != turnEndings_.end()
                                                                    ? ending->second
                                                                    : ChatMessageStatus::complete());
      if (!placeAtTurnEnd(turn, message)) {
        pageReducer.appendSealedMessage(std::make_shared<const ChatMessage>(std::move(message)));
      }
    }
  }

  std::vector<MessagePtr> earlier;
  for (const auto& pageMessage : pageReducer.sealedMessages_) {
    auto message = withWaitingToolResults(*pageMessage);
    settleRunningTools(message);
    mapToolCalls(message);
    if (!isShown(message.id)) {
      sealedMessageIDs_.insert(message.id);
      earlier.push_back(std::make_shared<const ChatMessage>(std::move(message)));
      continue;
    }
    // A replayed prompt is the same message; only a turn's output can be split.
    if (message.role == ChatRole::user) continue;
    const auto& shown = *findMessage(message.id);
    auto merged = mergeMessages(message, shown);
    if (merged == shown) continue;
    updateMessage(message.id, [&](ChatMessage& target) { target = std::move(merged); });
  }
  if (!earlier.empty()) {
    earlier.insert(earlier.end(), sealedMessages_.begin(), sealedMessages_.end());
    sealedMessages_ = std::move(earlier);
    sealedSnapshot_.reset();
  }
}

ChatTimelineReducer::TimelinePtr ChatTimelineReducer::applyDurable(
    const agent::AgentEventEntry& entry) {
  if (loadedDurableIds_.contains(entry.id)) return nullptr;
  foldDurable(entry);
  return timeline();
}

void ChatTimelineReducer::foldDurable(const agent::AgentEventEntry& entry) {
  if (!loadedDurableIds_.insert(entry.id)) return;
  applyEvent(entry.event, entry.timestamp, true);
}

ChatTimelineReducer::TimelinePtr ChatTimelineReducer::applyDelta(const agent::AgentEvent& event) {
  applyEvent(event, clock_(), false);
  return timeline();
}

void ChatTimelineReducer::applyEvent(const agent::AgentEvent& event, int64_t timestamp,
                                     bool isStored) {
  using Case = agent::AgentEvent::Case;
  switch (event.which()) {
    case Case::turnEnded:
      applyTurnEnded(*event.getIf<agent::TurnEnded>(), timestamp, isStored);
      return;
    case Case::prompted:
      applyPrompted(*event.getIf<agent::Prompted>(), timestamp);
      return;
    case Case::llmCallFailed:
      applyLLMCallFailed(*event.getIf<agent::LLMCallFailed>(), timestamp);
      return;
    case Case::contentDelta:
      applyContentDelta(*event.getIf<agent::ContentDelta>(), timestamp);
      return;
    case Case::contentCompleted:
      applyContentCompleted(*event.getIf<agent::ContentCompleted>(), timestamp);
      return;
    case Case::reasoningDelta:
      applyReasoningDelta(*event.getIf<agent::ReasoningDelta>(), timestamp);
      return;
    case Case::reasoningCompleted:
      applyReasoningCompleted(*event.getIf<agent::ReasoningCompleted>(), timestamp);
      return;
    case Case::toolCallStarted:
      applyToolStarted(*event.getIf<agent::ToolCallStarted>(), timestamp);
      return;
    case Case::toolCallDelta:
      applyToolDelta(*event.getIf<agent::ToolCallDelta>(), timestamp);
      return;
    case Case::toolCallCompleted:
      applyToolCompleted(*event.getIf<agent::ToolCallCompleted>(), timestamp);
      return;
    case Case::toolCallExecutionUpdated:
      applyToolExecutionUpdated(*event.getIf<agent::ToolCallExecutionUpdated>());
      return;
    case Case::toolCallExecutionCompleted:
      applyToolExecutionCompleted(*event.getIf<agent::ToolCallExecutionCompleted>());
      return;
    case Case::turnStarted:
    case Case::turnSettled:
    case Case::branchChanged:
    case Case::mailbox:
    case Case::llmCallStarted:
    case Case::llmCallCompleted:
    case Case::compactStarted:
    case Case::compactDelta:
    case Case::compactCompleted:
    case Case::compactFailed:
    case Case::modelChanged:
    case Case::reasoningChanged:
    case Case::toolsChanged:
    case Case::resourceDiagnosticsUpdated:
    case Case::commandFailed:
    case Case::sessionFailed:
      return;
  }
}

void ChatTimelineReducer::applyPrompted(const agent::Prompted& prompted, int64_t timestamp) {
  MessageID id(prompted.messageId.value_or("user-" + prompted.turnId.rawValue));
  std::vector<ChatContent> parts;
  parts.reserve(prompted.content.size());
  for (std::size_t index = 0; index < prompted.content.size(); ++index) {
    parts.push_back(chatContent(prompted.content[index],
                                ChatContentID("user-" + id.raw() + "-" + std::to_string(index))));
  }
  auto message = ChatMessage::make(id, ChatRole::user, std::move(parts), timestamp, std::nullopt);
  appendSealedMessage(std::make_shared<const ChatMessage>(std::move(message)));
  activeLeaf_ = std::move(id);
}

void ChatTimelineReducer::applyTurnEnded(const agent::TurnEnded& ended, int64_t timestamp,
                                         bool isStored) {
  auto status = statusFor(ended.reason, failureText_);
  turnEndings_.insert_or_assign(ended.turnId, status);
  if (!hasFoldedReply_ && !leadingTurnEnd_) leadingTurnEnd_ = ended.turnId;
  auto failure = std::exchange(unclaimedFailure_, std::nullopt);
  if (streamingTurnId_ && *streamingTurnId_ == ended.turnId) {
    sealStreamingMessage(std::move(status));
    return;
  }
  // The failure shown on its own ended this turn; the turn's output, when an older page holds
  // it, takes that failure's place.
  if (failure) standaloneFailureOfTurn_.insert_or_assign(ended.turnId, std::move(*failure));
  if (!isShown(assistantMessageID(ended.turnId))) {
    endPlaceOfTurn_.insert_or_assign(ended.turnId, std::nullopt);
    turnsEndedLast_.push_back(ended.turnId);
  }
  // A turn the process died in says so even when nothing of it was stored: the person saw it
  // begin. So does a stored turn that failed with neither its reply nor the reply's failure
  // kept (the disk filled as it streamed): the person saw it fail. A turn end only published
  // is of a turn the log never held (its prompt was refused), and the live view has already
  // shown the failure of any turn it streamed. An aborted turn that wrote nothing shows
  // nothing, live as stored.
  auto id = assistantMessageID(ended.turnId);
  const auto endCase = ended.reason.which();
  const bool failedAlone = endCase == agent::TurnEndReason::Case::failed && isStored && !failure;
  if ((endCase != agent::TurnEndReason::Case::interrupted && !failedAlone) || isShown(id)) {
    return;
  }
  if (failedAlone) failedEndShownAlone_.insert(ended.turnId);
  appendSealedMessage(std::make_shared<const ChatMessage>(
      ChatMessage{id, ChatRole::assistant, {}, timestamp, std::move(status)}));
  hasFoldedReply_ = true;
  activeLeaf_ = std::move(id);
}

void ChatTimelineReducer::applyLLMCallFailed(const agent::LLMCallFailed& failed,
                                             int64_t timestamp) {
  const auto text = failureText_(failed.error);
  // Only a call of the user's turn speaks for the reply being written; a failed title or
  // compaction call must not cut that reply short.
  if (streamingMessage_ && failed.purpose == agent::LLMRunPurpose::userTurn) {
    sealStreamingMessage(ChatMessageStatus::failed(text));
    return;
  }
  MessageID id("assistant-error-" + failed.id.rawValue);
  appendSealedMessage(std::make_shared<const ChatMessage>(ChatMessage::make(
      id, ChatRole::assistant, {}, timestamp, ChatMessageStatus::failed(text))));
  if (failed.purpose == agent::LLMRunPurpose::userTurn) unclaimedFailure_ = id;
  hasFoldedReply_ = true;
  activeLeaf_ = std::move(id);
}

void ChatTimelineReducer::sealStreamingMessage(ChatMessageStatus status) {
  auto message = std::move(streamingMessage_);
  streamingTurnId_.reset();
  auto sealed = withStatus(*message, std::move(status));
  settleRunningTools(sealed);
  appendSealedMessage(std::make_shared<const ChatMessage>(std::move(sealed)));
}

MessageID ChatTimelineReducer::ensureStreamingMessage(const agent::TurnID& turnId,
                                                      int64_t timestamp) {
  if (streamingMessage_ && streamingTurnId_ && *streamingTurnId_ == turnId) {
    return streamingMessage_->id;
  }
  auto id = assistantMessageID(turnId);
  // A late event of an ended turn belongs to its sealed message.
  if (turnEndings_.contains(turnId) && sealedMessageIDs_.contains(id)) return id;
  if (streamingMessage_) sealStreamingMessage(ChatMessageStatus::interrupted());

  // The turn goes on after its message was sealed (a model call failed and the turn carried
  // on, or another turn's output came between): the same message streams again, so its
  // output stays in one place and under one id.
  ChatMessage message{id, ChatRole::assistant, {}, timestamp, ChatMessageStatus::streaming()};
  if (const auto index = sealedIndex(id)) {
    message.content = sealedMessages_[*index]->content;
    message.timestamp = sealedMessages_[*index]->timestamp;
    sealedMessages_.erase(sealedMessages_.begin() + static_cast<std::ptrdiff_t>(*index));
    sealedMessageIDs_.erase(id);
    sealedSnapshot_.reset();
  }
  streamingMessage_ = std::make_shared<const ChatMessage>(std::move(message));
  streamingTurnId_ = turnId;
  hasFoldedReply_ = true;
  activeLeaf_ = id;
  return id;
}

void ChatTimelineReducer::appendSealedMessage(MessagePtr message) {
  if (!sealedMessageIDs_.insert(message->id).second) return;
  for (const auto& turn : turnsEndedLast_) endPlaceOfTurn_.insert_or_assign(turn, message->id);
  turnsEndedLast_.clear();
  sealedMessages_.push_back(std::move(message));
  sealedSnapshot_.reset();
}

void ChatTimelineReducer::removeSealedMessage(const MessageID& id) {
  const auto index = sealedIndex(id);
  if (!index) return;
  sealedMessages_.erase(sealedMessages_.begin() + static_cast<std::ptrdiff_t>(*index));
  sealedMessageIDs_.erase(id);
  sealedSnapshot_.reset();
}

std::optional<std::size_t> ChatTimelineReducer::sealedIndex(const MessageID& id) const {
  if (!sealedMessageIDs_.contains(id)) return std::nullopt;
  for (auto index = sealedMessages_.size(); index > 0; --index) {
    if (sealedMessages_[index - 1]->id == id) return index - 1;
  }
  return std::nullopt;
}

bool ChatTimelineReducer::placeAtTurnEnd(const agent::TurnID& turn, const ChatMessage& message) {
  const auto place = endPlaceOfTurn_.find(turn);
  if (place == endPlaceOfTurn_.end() || isShown(message.id)) return false;
  auto at = sealedMessages_.size();
  if (place->second) {
    const auto before = sealedIndex(*place->second);
    if (!before) return false;
    at = *before;
  }
  auto placed = withWaitingToolResults(message);
  settleRunningTools(placed);
  mapToolCalls(placed);
  sealedMessageIDs_.insert(placed.id);
  sealedMessages_.insert(sealedMessages_.begin() + static_cast<std::ptrdiff_t>(at),
                         std::make_shared<const ChatMessage>(std::move(placed)));
  sealedSnapshot_.reset();
  endPlaceOfTurn_.erase(place);
  std::erase(turnsEndedLast_, turn);
  return true;
}

std::optional<std::size_t> ChatTimelineReducer::standaloneFailureIndex(
    const agent::TurnID& turn) const {
  const auto failure = standaloneFailureOfTurn_.find(turn);
  if (failure == standaloneFailureOfTurn_.end()) return std::nullopt;
  // A page's message is never shown already when its turn's failure stood on its own.
  if (isShown(assistantMessageID(turn))) return std::nullopt;
  return sealedIndex(failure->second);
}

const ChatMessage* ChatTimelineReducer::findMessage(const MessageID& id) const {
  if (streamingMessage_ && streamingMessage_->id == id) return streamingMessage_.get();
  const auto index = sealedIndex(id);
  return index ? sealedMessages_[*index].get() : nullptr;
}

bool ChatTimelineReducer::isShown(const MessageID& id) const {
  return sealedMessageIDs_.contains(id) || (streamingMessage_ && streamingMessage_->id == id);
}

void ChatTimelineReducer::mapToolCalls(const ChatMessage& message) {
  for (const auto& part : message.content) {
    if (const auto callId = part.toolCallID()) {
      messageForToolCall_.try_emplace(agent::ToolCallID(callId->raw()), message.id);
    }
  }
}

}  // namespace brivel::chat
