#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_entry.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/io/llm_call_id.hpp"
#include "agent/io/tool_call_id.hpp"
#include "agent/io/turn_id.hpp"
#include "chat/model/chat_media_update.hpp"
#include "chat/model/chat_message.hpp"
#include "chat/model/chat_timeline.hpp"
#include "chat/model/event_id_set.hpp"
#include "chat/model/message_id.hpp"

namespace brivel::chat {

/// Folds one session's agent events into the transcript's messages: pages of stored history
/// and the live stream, durable entries deduplicated by id. A prompt becomes a sealed user
/// message; everything one turn produces goes into that turn's single assistant message,
/// which streams until the turn ends, a model call of the user's turn fails, or another turn's
/// output begins. The media a tool call returns (a read image) become media parts right below
/// its card, while its text becomes the card's result. Stored history folds as the live stream
/// did: a block's part stands where the block stood in its reply, though a reasoning block is
/// stored only at the reply's end, and a turn that ended interrupted (its process died) shows
/// that end even when it stored no output.
///
/// Not thread-safe: confined to its owner's serial executor (the render engine's). Every
/// operation returns an immutable timeline that may cross threads; a null result means that
/// nothing changed. The timeline shares its sealed messages with the reducer, so a streaming
/// delta costs the same whatever the length of the transcript; only sealing a message copies
/// the list of references to the sealed ones. A delta copies the streaming message's list of
/// parts, whose payloads are shared, and writes only its own text after the text so far, so
/// it costs the same whatever the length of the message too; timelines handed out before keep
/// the text they had.
class ChatTimelineReducer {
 public:
  using TimelinePtr = std::shared_ptr<const ChatTimeline>;
  /// Milliseconds since the epoch, stamped on live-only events.
  using Clock = std::function<int64_t()>;
  /// The text a failed reply shows for the failure its turn or model call ended with. Called
  /// on the reducer's executor.
  using FailureText = std::function<std::string(const agent::AgentFailure&)>;

  /// A reducer stamping live events with the wall clock.
  ChatTimelineReducer();
  /// Without `failureText`, a failed reply shows the failure's display text.
  explicit ChatTimelineReducer(Clock clock, FailureText failureText = {});

  /// Drops the transcript and folds the newest page of the displayed branch. A message that
  /// was streaming live survives when the page leaves its turn unfinished, so a reload never
  /// folds the older stored state over the live one (the page holds no streamed deltas).
  TimelinePtr replaceAll(const std::vector<agent::AgentEventEntry>& page, bool hasEarlier);
  /// Adds the messages of an older page in front. A turn that straddles the two pages shows
  /// as one message with the older part first; a message whose turn ended in a newer page is
  /// sealed with that ending, or takes the place of its turn's failed model call shown there
  /// on its own; a tool result stored in the newer page reaches its call.
  TimelinePtr prependEarlier(const std::vector<agent::AgentEventEntry>& page, bool hasEarlier);
  /// Folds a page read from the start of the branch after the pages read from there before
  /// (the first such page begins them), apart from the loaded history: the timeline shows them
  /// first and a hole between them and the rest, until a page read either way reaches the other
  /// side, or `hasLater` is false, and the two become one. Null while nothing earlier is unloaded.
  TimelinePtr appendFromStart(const std::vector<agent::AgentEventEntry>& page, bool hasLater);
  /// Null when an entry with the same id was folded before.
  TimelinePtr applyDurable(const agent::AgentEventEntry& entry);
  /// Folds a live-only event, stamped with the clock; never deduplicated.
  TimelinePtr applyDelta(const agent::AgentEvent& event);
  /// Patches the media part the update names; null when nothing changed.
  TimelinePtr applyMediaUpdate(const ChatMediaUpdate& update);

 private:
  using MessagePtr = std::shared_ptr<const ChatMessage>;

  TimelinePtr timeline();
  void reset();
  /// Puts a fold of older history in front of the messages: its unfinished message is sealed,
  /// a message it shares with the shown ones is merged into them.
  void prependFolded(ChatTimelineReducer& older);
  /// Joins the pages read from the start to the rest.
  void closeHole();
  /// The sealed messages to show while the pages read from the start stand apart, and how many
  /// of them come before the hole.
  [[nodiscard]] std::pair<ChatMessageList, std::size_t> sealedAcrossHole() const;
  void foldDurable(const agent::AgentEventEntry& entry);
  /// `isStored`: the event was read from the log, not only published.
  void applyEvent(const agent::AgentEvent& event, int64_t timestamp, bool isStored);
  void applyPrompted(const agent::Prompted& prompted, int64_t timestamp);
  void applyTurnEnded(const agent::TurnEnded& ended, int64_t timestamp, bool isStored);
  void applyLLMCallFailed(const agent::LLMCallFailed& failed, int64_t timestamp);
  void sealStreamingMessage(ChatMessageStatus status);
  MessageID ensureStreamingMessage(const agent::TurnID& turnId, int64_t timestamp);
  void appendSealedMessage(MessagePtr message);
  void removeSealedMessage(const MessageID& id);
  /// The index of the sealed message with this id, searched from the newest.
  [[nodiscard]] std::optional<std::size_t> sealedIndex(const MessageID& id) const;
  /// The streaming or sealed message with this id, else null.
  [[nodiscard]] const ChatMessage* findMessage(const MessageID& id) const;
  [[nodiscard]] bool isShown(const MessageID& id) const;

  // Content, reasoning, tool and media folding.
  void applyContentDelta(const agent::ContentDelta& delta, int64_t timestamp);
  void applyContentCompleted(const agent::ContentCompleted& completed, int64_t timestamp);
  void applyReasoningDelta(const agent::ReasoningDelta& delta, int64_t timestamp);
  void applyReasoningCompleted(const agent::ReasoningCompleted& completed, int64_t timestamp);
  void applyToolStarted(const agent::ToolCallStarted& started, int64_t timestamp);
  void applyToolDelta(const agent::ToolCallDelta& delta, int64_t timestamp);
  void applyToolCompleted(const agent::ToolCallCompleted& completed, int64_t timestamp);
  void applyToolExecutionUpdated(const agent::ToolCallExecutionUpdated& updated);
  void applyToolExecutionCompleted(const agent::ToolCallExecutionCompleted& completed);
  void updateTool(const agent::ToolCallID& callId, const std::optional<MessageID>& fallback,
                  const std::function<void(ChatToolActivity&)>& change);
  /// The index in the sealed messages of the standalone failure that ended `turn` before its
  /// output was folded (it is in an older page), else none.
  [[nodiscard]] std::optional<std::size_t> standaloneFailureIndex(const agent::TurnID& turn) const;
  /// Where a completed part that is not shown yet goes: before the parts of its model call
  /// that stand after it in the reply. Live, a block's part is made by its first delta, in
  /// reply order; stored, a reasoning block completes only at the reply's end, after the
  /// blocks that followed it.
  [[nodiscard]] std::size_t placeFor(const ChatMessage& message, const ChatContent& part) const;
  /// One message out of two folds of the same turn or prompt.
  [[nodiscard]] ChatMessage mergeMessages(const ChatMessage& older, const ChatMessage& newer) const;
  /// Replaces the part with the same id and kind, else inserts it at its place.
  void replaceOrAppend(ChatMessage& message, ChatContent part) const;
  /// Maps the tool calls of `message` that have no message yet to it.
  void mapToolCalls(const ChatMessage& message);
  [[nodiscard]] static ChatContent chatContent(const agent::AgentContent& content,
                                               ChatContentID id);
  /// Gives the stored results waiting for their call to the calls of `message`.
  [[nodiscard]] ChatMessage withWaitingToolResults(ChatMessage message);
  /// Seals an older page's output of `turn` where the turn ended, when that place is known and
  /// still shown; false when it is not placed.
  bool placeAtTurnEnd(const agent::TurnID& turn, const ChatMessage& message);

  /// Changes the message with this id, streaming or sealed; false when there is none. A
  /// sealed message still takes the late output of its turn, so nothing its turn produced is
  /// lost once it is sealed.
  template <class Change>
  bool updateMessage(const MessageID& id, const Change& change) {
    if (streamingMessage_ && streamingMessage_->id == id) {
      auto message = *streamingMessage_;
      change(message);
      streamingMessage_ = std::make_shared<const ChatMessage>(std::move(message));
      return true;
    }
    const auto index = sealedIndex(id);
    if (!index) return false;
    auto message = *sealedMessages_[*index];
    change(message);
    sealedMessages_[*index] = std::make_shared<const ChatMessage>(std::move(message));
    sealedSnapshot_.reset();
    return true;
  }

  Clock clock_;
  FailureText failureText_;

  std::vector<MessagePtr> sealedMessages_;
  std::unordered_set<MessageID> sealedMessageIDs_;
  /// The list handed out with the last timeline, until the sealed messages change, and where
  /// the hole lies in it.
  std::optional<ChatMessageList> sealedSnapshot_;
  std::optional<std::size_t> snapshotHoleIndex_;
  MessagePtr streamingMessage_;
  std::optional<agent::TurnID> streamingTurnId_;
  std::unordered_map<agent::ToolCallID, MessageID> messageForToolCall_;
  EventIDSet loadedDurableIds_;
  bool hasEarlier_ = false;
  std::optional<MessageID> activeLeaf_;
  /// How each turn folded so far ended: a late event of an ended turn goes into its sealed
  /// message instead of reopening it, and an older page's unfinished message takes the ending
  /// a newer page held.
  std::unordered_map<agent::TurnID, ChatMessageStatus> turnEndings_;
  /// The model call each tool call was made in.
  std::unordered_map<agent::ToolCallID, agent::LLMCallID> llmCallForToolCall_;
  /// A failed model call of the user's turn shown on its own, until a turn end claims it.
  std::optional<MessageID> unclaimedFailure_;
  /// The standalone failure each turn ended with: its output may stand in an older page.
  std::unordered_map<agent::TurnID, MessageID> standaloneFailureOfTurn_;
  /// The turns whose stored failed end is shown on its own, as nothing of the turn's failure
  /// was folded before it: an older page's failed call of the turn takes that row's place.
  std::unordered_set<agent::TurnID> failedEndShownAlone_;
  /// For a turn that ended with none of its output loaded, the message sealed next after its
  /// end (none while nothing followed): its output, when an older page brings it, goes before
  /// that message, where the whole history puts it.
  std::unordered_map<agent::TurnID, std::optional<MessageID>> endPlaceOfTurn_;
  /// The turns of endPlaceOfTurn_ that nothing followed yet.
  std::vector<agent::TurnID> turnsEndedLast_;
  /// Whether an assistant message was made since the last reset.
  bool hasFoldedReply_ = false;
  /// The turn of the first turn end folded before any assistant message: an older page's
  /// unclaimed failure is the failure of that turn.
  std::optional<agent::TurnID> leadingTurnEnd_;
  /// Stored tool results whose call was not folded: the call is in an older page.
  std::unordered_map<agent::ToolCallID, agent::ToolCallResult> waitingToolResults_;
  /// The pages read from the start of the branch, folded apart while unloaded history lies
  /// between them and the rest; null when the loaded history is one piece.
  std::unique_ptr<ChatTimelineReducer> head_;
};

}  // namespace brivel::chat
