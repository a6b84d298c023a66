/*
 * Derives a part's identity from whichever payload it holds, and hashes the part by its case and
 * that payload.
 */
#include "chat/model/chat_content.hpp"

#include "chat/model/chat_hasher.hpp"

namespace brivel::chat {

ChatContentID ChatContent::id() const {
  // The unchecked dereferences rely on Case following the order of the variant's alternatives, so
  // the case just matched is the one held.
  switch (which()) {
    case Case::text:
      return getIf<Text>()->id;
    case Case::reasoning:
      return getIf<Reasoning>()->id;
    case Case::media:
      return getIf<Media>()->id;
    case Case::tool:
      // A call with the id "a1" gives the part "tool-a1".
      return ChatContentID("tool-" + getIf<ChatToolActivity>()->id.raw());
  }
  return {};
}

std::optional<ChatActivityID> ChatContent::toolCallID() const {
  if (const auto* activity = getIf<ChatToolActivity>()) return activity->id;
  return std::nullopt;
}

}  // namespace brivel::chat

std::size_t std::hash<brivel::chat::ChatContent>::operator()(
    const brivel::chat::ChatContent& value) const {
  using Content = brivel::chat::ChatContent;
  brivel::chat::ChatHasher hasher;
  // Keeps apart parts of different cases that hold the same id and text. At most one of the
  // branches below then runs.
  hasher.combine(value.which());
  if (const auto* text = value.getIf<Content::Text>()) {
    hasher.combine(text->id).combine(text->text.view());
  }
  if (const auto* reasoning = value.getIf<Content::Reasoning>()) {
    hasher.combine(reasoning->id).combine(reasoning->text.view()).combine(reasoning->redacted);
  }
  if (const auto* media = value.getIf<Content::Media>()) {
    hasher.combine(media->id).combine(media->media);
  }
  if (const auto* tool = value.getIf<brivel::chat::ChatToolActivity>()) hasher.combine(*tool);
  return hasher.finish();
}
