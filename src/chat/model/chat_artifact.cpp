/*
 * Converts an artifact's style to and from its text, and hashes an artifact field by field.
 */
#include "chat/model/chat_artifact.hpp"

#include "chat/model/chat_hasher.hpp"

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

std::size_t std::hash<brivel::chat::ChatArtifact>::operator()(
    const brivel::chat::ChatArtifact& value) const {
  // Content longer than 512 bytes enters by its length and its first and last 256 bytes, so
  // artifacts that differ only in between hash alike and need the equality to tell them apart.
  return brivel::chat::ChatHasher()
      .combine(value.id)
      .combine(value.title)
      .combine(value.subtitle)
      .combine(value.content.view())
      .combine(value.style)
      .finish();
}
