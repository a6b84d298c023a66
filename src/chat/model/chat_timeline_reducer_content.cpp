// The reducer's folding of message parts: streamed and completed text and reasoning, prompt
// and reply media, the life of a tool call, and media updates.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/messages/stored_media_bytes.hpp"
#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/model/compact_json_string.hpp"
#include "platform/image_pixel_size.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::chat {
namespace {

ChatContentID chatContentID(const agent::LLMCallID& llmCallId,
                            const agent::ContentBlockID& blockId) {
  return ChatContentID(llmCallId.rawValue + "#" + blockId.rawValue);
}

// A block's content and its reasoning may share an id, so a part is found by its id and by
// whether it is reasoning; a tool part's id is "tool-" and its call's id.
ChatContent* findPart(ChatMessage& message, const ChatContentID& id, bool isReasoning = false) {
  for (auto& part : message.content) {
    if (part.id() == id && (part.which() == ChatContent::Case::reasoning) == isReasoning) {
      return &part;
    }
  }
  return nullptr;
}

// Where a block's part stands in its reply: the model call's id and the block's index, read
// back from the part's id ("<call>#<call>.block.<index>"); none for a part named otherwise.
struct BlockPlace {
  std::string_view llmCallId;
  uint64_t index = 0;
};

std::optional<BlockPlace> blockPlaceOf(std::string_view partId) {
  constexpr std::string_view kInfix = ".block.";
  const auto hash = partId.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const auto call = partId.substr(0, hash);
  const auto block = partId.substr(hash + 1);
  if (!block.starts_with(call) || !block.substr(call.size()).starts_with(kInfix)) {
    return std::nullopt;
  }
  const auto digits = block.substr(call.size() + kInfix.size());
  BlockPlace place{call, 0};
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), place.index);
  if (parsed.ec != std::errc{} || parsed.ptr != digits.data() + digits.size()) return std::nullopt;
  return place;
}


ChatContent* findToolPart(ChatMessage& message, const ChatActivityID& id) {
  for (auto& part : message.content) {
    const auto* activity = part.getIf<ChatToolActivity>();
    if (activity && activity->id == id) return &part;
  }
  return nullptr;
}

// The media kind of an item, none for text.
std::optional<ChatMediaKind> mediaKind(agent::AgentContent::Kind kind) {
  switch (kind) {
    case agent::AgentContent::Kind::text:
      return std::nullopt;
    case agent::AgentContent::Kind::image:
      return ChatMediaKind::image;
    case agent::AgentContent::Kind::file:
      return ChatMediaKind::file;
    case agent::AgentContent::Kind::audio:
      return ChatMediaKind::audio;
    case agent::AgentContent::Kind::video:
      return ChatMediaKind::video;
  }
  return std::nullopt;
}

// An image's size as its bytes store it, known without decoding: the stored-history reader took
// it from the text's first bytes, and inline bytes are at hand. Pixels stand for points, as
// they do for a decoded image's natural size, so the box the row gets now is the one the
// decoded image would give it, and the decode is asked for at that box's size.
std::optional<ChatMediaIntrinsicSize> intrinsicSize(const agent::AgentMedia::Source& source) {
  std::optional<platform::ImagePixelSize> pixels;
  if (const auto* stored = source.storedIf()) {
    pixels = stored->pixelSize;
  } else if (const auto* bytes = source.bytesIf()) {
    pixels = platform::readImagePixelSize(*bytes);
  }
  if (!pixels) return std::nullopt;
  const auto width = static_cast<double>(pixels->width);
  const auto height = static_cast<double>(pixels->height);
  // A photo taken upright is stored on its side; the box is that of the image as it shows.
  if (pixels->isTurned) return ChatMediaIntrinsicSize{height, width};
  return ChatMediaIntrinsicSize{width, height};
}

ChatMedia chatMedia(const agent::AgentMedia& media, ChatMediaKind kind) {
  auto state = ChatMediaState::remotePending({});
  if (const auto* url = media.source.urlIf()) {
    state = ChatMediaState::remotePending(*url);
  } else if (media.source.storedIf() != nullptr) {
    // Bytes of stored history stay in their file until a preview or the viewer reads them.
    state = ChatMediaState::available(ChatMediaResource::stored(media.source, media.mediaType));
  } else {
    // The agent's buffer itself: the transcript holds no copy of an image of its own.
    state = ChatMediaState::available(
        ChatMediaResource::bytes(*media.source.sharedBytesIf(), media.mediaType));
  }
  auto size = kind == ChatMediaKind::image ? intrinsicSize(media.source) : std::nullopt;
  return ChatMedia{kind,           std::move(state), std::move(size),
                   media.filename, media.mediaType,  media.filename};
}

void applyResult(ChatToolActivity& activity, const agent::ToolCallResult& result) {
  // What the run reported as it went is never stored: a finished card shows only what the
  // history holds, so that it reads the same once the session is opened again.
  activity.liveOutput = {};
  activity.statusText.reset();
  activity.progress.reset();
  if (const auto* failure = result.failureIf()) {
    const auto message = failure->displayMessage();
    activity.result = SharedText(message);
    activity.state = ChatToolState::failed(message);
    return;
  }
  std::string text;
  for (const auto& item : *result.contentIf()) {
    if (const auto* itemText = item.textIf()) text += *itemText;
  }
  activity.result = text.empty() ? std::nullopt : std::optional<SharedText>(text);
  activity.state = ChatToolState::succeeded();
}

bool hasMedia(const agent::ToolCallResult& result) {
  const auto* content = result.contentIf();
  if (!content) return false;
  return std::any_of(content->begin(), content->end(),
                     [](const auto& item) { return mediaKind(item.kind()).has_value(); });
}

// A tool's media are parts of their own, named after the card ("tool-<call>#<n>"), so that the
// media store and a retry can address them like any other media part.
void placeToolMedia(ChatMessage& message, const ChatActivityID& activityId,
                    const agent::ToolCallResult& result) {
  const auto prefix = "tool-" + activityId.raw() + "#";
  std::erase_if(message.content, [&](const ChatContent& part) {
    return part.which() == ChatContent::Case::media && part.id().raw().starts_with(prefix);
  });
  std::vector<ChatContent> media;
  for (const auto& item : *result.contentIf()) {
    const auto kind = mediaKind(item.kind());
    if (!kind) continue;
    media.push_back(ChatContent::media(ChatContentID(prefix + std::to_string(media.size())),
                                       chatMedia(*item.mediaIf(), *kind)));
  }
  // Right below the card: text the model wrote after the call may already follow it.
  auto at = message.content.end();
  for (auto part = message.content.begin(); part != message.content.end(); ++part) {
    if (part->toolCallID() == activityId) at = std::next(part);
  }
  message.content.insert(at, std::make_move_iterator(media.begin()),
                         std::make_move_iterator(media.end()));
}

// The card's result, and the media the result carries below it.
void applyToolResult(ChatMessage& message, const ChatActivityID& activityId,
                     const agent::ToolCallResult& result) {
  if (auto* part = findToolPart(message, activityId)) {
    auto activity = *part->getIf<ChatToolActivity>();
    applyResult(activity, result);
    *part = ChatContent::tool(std::move(activity));
  }
  if (hasMedia(result)) placeToolMedia(message, activityId, result);
}

}  // namespace

ChatContent ChatTimelineReducer::chatContent(const agent::AgentContent& content,
                                             ChatContentID id) {
  const auto kind = mediaKind(content.kind());
  if (!kind) return ChatContent::text(std::move(id), *content.textIf());
  return ChatContent::media(std::move(id), chatMedia(*content.mediaIf(), *kind));
}

void ChatTimelineReducer::applyContentDelta(const agent::ContentDelta& delta, int64_t timestamp) {
  const auto messageId = ensureStreamingMessage(delta.turnId, timestamp);
  const auto partId = chatContentID(delta.llmCallId, delta.blockId);
  const auto& piece = *delta.delta.textIf();
  updateMessage(messageId, [&](ChatMessage& message) {
    auto* part = findPart(message, partId);
    const auto* text = part ? part->getIf<ChatContent::Text>() : nullptr;
    if (!text) {
      message.content.push_back(ChatContent::text(partId, piece));
      return;
    }
    // Shares the text so far with the message it came from: only the piece is written.
    *part = ChatContent::text(partId, text->text.appending(piece));
  });
}

std::size_t ChatTimelineReducer::placeFor(const ChatMessage& message,
                                          const ChatContent& part) const {
  const auto partId = part.id();
  const auto place = blockPlaceOf(partId.raw());
  if (!place) return message.content.size();
  const bool isReasoning = part.which() == ChatContent::Case::reasoning;
  for (std::size_t position = 0; position < message.content.size(); ++position) {
    const auto& shown = message.content[position];
    if (const auto callId = shown.toolCallID()) {
      // A reply reasons before it calls its tools; a call's place in its reply is not known.
      const auto call = llmCallForToolCall_.find(agent::ToolCallID(callId->raw()));
      const bool isSameCall =
          call != llmCallForToolCall_.end() && call->second.rawValue == place->llmCallId;
      if (isReasoning && isSameCall) return position;
      continue;
    }
    const auto shownId = shown.id();
    const auto shownPlace = blockPlaceOf(shownId.raw());
    if (shownPlace && shownPlace->llmCallId == place->llmCallId &&
        shownPlace->index > place->index) {
      return position;
    }
  }
  return message.content.size();
}

void ChatTimelineReducer::replaceOrAppend(ChatMessage& message, ChatContent part) const {
  const bool isReasoning = part.which() == ChatContent::Case::reasoning;
  if (auto* existing = findPart(message, part.id(), isReasoning)) {
    *existing = std::move(part);
    return;
  }
  const auto at = placeFor(message, part);
  message.content.insert(message.content.begin() + static_cast<std::ptrdiff_t>(at),
                         std::move(part));
}

void ChatTimelineReducer::applyContentCompleted(const agent::ContentCompleted& completed,
                                                int64_t timestamp) {
  const auto messageId = ensureStreamingMessage(completed.turnId, timestamp);
  auto part = chatContent(completed.content, chatContentID(completed.llmCallId, completed.blockId));
  updateMessage(messageId, [&](ChatMessage& message) { replaceOrAppend(message, part); });
}

void ChatTimelineReducer::applyReasoningDelta(const agent::ReasoningDelta& delta,
                                              int64_t timestamp) {
  const auto messageId = ensureStreamingMessage(delta.turnId, timestamp);
  const auto partId = chatContentID(delta.llmCallId, delta.blockId);
  updateMessage(messageId, [&](ChatMessage& message) {
    auto* part = findPart(message, partId, true);
    const auto* reasoning = part ? part->getIf<ChatContent::Reasoning>() : nullptr;
    if (!reasoning) {
      message.content.push_back(ChatContent::reasoning(partId, delta.delta, false));
      return;
    }
    *part = ChatContent::reasoning(partId, reasoning->text.appending(delta.delta),
                                   reasoning->redacted);
  });
}

void ChatTimelineReducer::applyReasoningCompleted(const agent::ReasoningCompleted& completed,
                                                  int64_t timestamp) {
  const auto messageId = ensureStreamingMessage(completed.turnId, timestamp);
  auto part = ChatContent::reasoning(chatContentID(completed.llmCallId, completed.blockId),
                                     completed.content, completed.redacted);
  updateMessage(messageId, [&](ChatMessage& message) { replaceOrAppend(message, part); });
}

void ChatTimelineReducer::applyToolStarted(const agent::ToolCallStarted& started,
                                           int64_t timestamp) {
  const auto messageId = ensureStreamingMessage(started.turnId, timestamp);
  messageForToolCall_.insert_or_assign(started.callId, messageId);
  llmCallForToolCall_.insert_or_assign(started.callId, started.llmCallId);
  const ChatActivityID activityId(started.callId.rawValue);
  updateMessage(messageId, [&](ChatMessage& message) {
    // A repeated start leaves the card as it is, name included.
    if (findToolPart(message, activityId)) return;
    ChatToolActivity activity;
    activity.id = activityId;
    activity.name = started.name.value_or("?");
    message.content.push_back(ChatContent::tool(std::move(activity)));
  });
}

void ChatTimelineReducer::applyToolDelta(const agent::ToolCallDelta& delta, int64_t timestamp) {
  const auto messageId = ensureStreamingMessage(delta.turnId, timestamp);
  messageForToolCall_.insert_or_assign(delta.callId, messageId);
  llmCallForToolCall_.insert_or_assign(delta.callId, delta.llmCallId);
  updateTool(delta.callId, messageId, [&](ChatToolActivity& activity) {
    activity.arguments = activity.arguments.appending(delta.argumentsDelta);
  });
}

void ChatTimelineReducer::applyToolCompleted(const agent::ToolCallCompleted& completed,
                                             int64_t timestamp) {
  const auto messageId = ensureStreamingMessage(completed.turnId, timestamp);
  messageForToolCall_.insert_or_assign(completed.callId, messageId);
  llmCallForToolCall_.insert_or_assign(completed.callId, completed.llmCallId);
  const auto arguments = compactJSONString(completed.arguments);
  updateTool(completed.callId, messageId, [&](ChatToolActivity& activity) {
    activity.name = completed.name;
    activity.arguments = arguments;
  });
}

void ChatTimelineReducer::applyToolExecutionUpdated(
    const agent::ToolCallExecutionUpdated& updated) {
  if (!messageForToolCall_.contains(updated.callId)) return;
  updateTool(updated.callId, std::nullopt, [&](ChatToolActivity& activity) {
    activity.state = ChatToolState::running();
    if (const auto* text = updated.update.textDeltaIf()) {
      activity.liveOutput = activity.liveOutput.appending(*text);
    } else if (const auto* status = updated.update.statusIf()) {
      const auto trimmed = platform::trimWhitespace(*status);
      activity.statusText =
          trimmed.empty() ? std::nullopt : std::optional<std::string>(std::string(trimmed));
    } else if (const auto* progress = updated.update.progressIf()) {
      activity.progress = ChatToolProgress{progress->completed, progress->total};
    }
  });
}

void ChatTimelineReducer::applyToolExecutionCompleted(
    const agent::ToolCallExecutionCompleted& completed) {
  if (!messageForToolCall_.contains(completed.callId)) {
    // The call was folded from an older page that is not loaded yet; the result waits for it.
    waitingToolResults_.insert_or_assign(completed.callId, completed.result);
    return;
  }
  updateTool(completed.callId, std::nullopt,
             [&](ChatToolActivity& activity) { applyResult(activity, completed.result); });
  if (!hasMedia(completed.result)) return;
  const ChatActivityID activityId(completed.callId.rawValue);
  updateMessage(messageForToolCall_.at(completed.callId), [&](ChatMessage& message) {
    placeToolMedia(message, activityId, completed.result);
  });
}

void ChatTimelineReducer::updateTool(const agent::ToolCallID& callId,
                                     const std::optional<MessageID>& fallback,
                                     const std::function<void(ChatToolActivity&)>& change) {
  const auto mapped = messageForToolCall_.find(callId);
  const auto target = mapped != messageForToolCall_.end() ? std::optional(mapped->second)
                                                          : fallback;
  if (!target) return;
  messageForToolCall_.insert_or_assign(callId, *target);
  const ChatActivityID activityId(callId.rawValue);
  updateMessage(*target, [&](ChatMessage& message) {
    if (auto* part = findToolPart(message, activityId)) {
      auto activity = *part->getIf<ChatToolActivity>();
      change(activity);
      *part = ChatContent::tool(std::move(activity));
      return;
    }
    // History holds no start of a call: its completion makes the card.
    ChatToolActivity activity;
    activity.id = activityId;
    change(activity);
    message.content.push_back(ChatContent::tool(std::move(activity)));
  });
}

ChatMessage ChatTimelineReducer::withWaitingToolResults(ChatMessage message) {
  // The calls first: a result's media go in among the parts being walked.
  std::vector<ChatActivityID> waitingCalls;
  for (const auto& part : message.content) {
    const auto* activity = part.getIf<ChatToolActivity>();
    if (!activity || activity->result) continue;
    if (waitingToolResults_.contains(agent::ToolCallID(activity->id.raw()))) {
      waitingCalls.push_back(activity->id);
    }
  }
  for (const auto& activityId : waitingCalls) {
    auto waiting = waitingToolResults_.extract(agent::ToolCallID(activityId.raw()));
    applyToolResult(message, activityId, waiting.mapped());
  }
  return message;
}

ChatTimelineReducer::TimelinePtr ChatTimelineReducer::applyMediaUpdate(
    const ChatMediaUpdate& update) {
  const auto& target = update.target;
  const auto* message = findMessage(target.messageID);
  if (!message) return nullptr;
  const ChatContent::Media* media = nullptr;
  for (const auto& part : message->content) {
    if (part.id() != target.contentID) continue;
    media = part.getIf<ChatContent::Media>();
    break;
  }
  if (!media) return nullptr;
  auto patched = media->media;
  patched.state = update.state;
  if (update.intrinsicSize) patched.intrinsicSize = update.intrinsicSize;
  if (patched == media->media) return nullptr;
  updateMessage(target.messageID, [&](ChatMessage& changed) {
    *findPart(changed, target.contentID) = ChatContent::media(target.contentID, std::move(patched));
  });
  return timeline();
}

}  // namespace brivel::chat
