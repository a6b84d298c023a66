#include "chat/model/chat_content.hpp"

namespace brivel::chat {

ChatContentID ChatContent::id() const {
  switch (which()) {
    case Case::text:
      return getIf<Text>()->id;
    case Case::reasoning:
      return getIf<Reasoning>()->id;
    case Case::media:
      return getIf<Media>()->id;
    case Case::tool:
      return ChatContentID("tool-" + getIf<ChatToolActivity>()->id.raw());
  }
  return {};
}

std::optional<ChatActivityID> ChatContent::toolCallID() const {
  if (const auto* activity = getIf<ChatToolActivity>()) return activity->id;
  return std::nullopt;
}

}  // namespace brivel::chat
