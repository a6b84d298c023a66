/*
 * Splits a message list into sealed and streaming parts, joins them again for reading, and
 * compares timelines by value.
 */
#include "chat/model/chat_timeline.hpp"

#include <utility>

namespace brivel::chat {

ChatTimeline ChatTimeline::fromMessages(std::vector<ChatMessage> messages, bool hasEarlier,
                                        std::optional<MessageID> activeLeaf,
                                        std::vector<ChatBranchFork> forks) {
  std::shared_ptr<const ChatMessage> streaming;
  // Only the last message is tested: of streaming, complete, streaming, the first two are sealed
  // and the third is split off.
  if (!messages.empty() && messages.back().isStreaming()) {
    streaming = std::make_shared<const ChatMessage>(std::move(messages.back()));
    // The element was just moved from; left in place, it would be sealed as a hollow duplicate.
    messages.pop_back();
  }
  return ChatTimeline{ChatMessageList::of(std::move(messages)), std::move(streaming), hasEarlier,
                      std::move(activeLeaf), std::move(forks), std::nullopt};
}

std::vector<ChatMessageList::Pointer> ChatTimeline::messages() const {
  // Copies pointers, so the messages themselves stay shared.
  std::vector<ChatMessageList::Pointer> result(sealedMessages.begin(), sealedMessages.end());
  if (streamingMessage) result.push_back(streamingMessage);
  return result;
}

// A defaulted comparison would compare streamingMessage by address. A new field must be added here
// by hand.
bool operator==(const ChatTimeline& left, const ChatTimeline& right) {
  const bool sameStreaming =
      left.streamingMessage == right.streamingMessage ||
      (left.streamingMessage && right.streamingMessage &&
       *left.streamingMessage == *right.streamingMessage);
  return sameStreaming && left.sealedMessages == right.sealedMessages &&
         left.hasEarlier == right.hasEarlier && left.activeLeaf == right.activeLeaf &&
         left.forks == right.forks && left.holeIndex == right.holeIndex;
}

}  // namespace brivel::chat
