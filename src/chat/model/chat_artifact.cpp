#include "chat/model/chat_artifact.hpp"

namespace brivel::chat {

std::string_view toString(ChatArtifactStyle style) {
  return style == ChatArtifactStyle::diff ? "diff" : "text";
}

std::optional<ChatArtifactStyle> chatArtifactStyleFromString(std::string_view text) {
  if (text == "text") return ChatArtifactStyle::text;
  if (text == "diff") return ChatArtifactStyle::diff;
  return std::nullopt;
}

}  // namespace brivel::chat
