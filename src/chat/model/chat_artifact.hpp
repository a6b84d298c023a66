#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chat/model/shared_text.hpp"

namespace brivel::chat {

/// How the artifact viewer presents a document: unchanged, or as a diff with coloured lines.
enum class ChatArtifactStyle { text, diff };

[[nodiscard]] std::string_view toString(ChatArtifactStyle style);
/// The style whose text is exactly `text` ("text" or "diff"); none for any other text.
[[nodiscard]] std::optional<ChatArtifactStyle> chatArtifactStyleFromString(std::string_view text);

/// A self-contained text document the transcript offers to show beside itself: a tool's full
/// output or a file change. A plain value; its identity is `id`, its equality every field. The
/// content shares its bytes with the output it shows, so a card measured at every fragment of
/// a running tool's output does not copy it.
struct ChatArtifact {
  std::string id;
  std::string title;
  std::optional<std::string> subtitle;
  SharedText content;
  ChatArtifactStyle style = ChatArtifactStyle::text;

  bool operator==(const ChatArtifact&) const = default;
};

}  // namespace brivel::chat

/// `id`, `title`, `subtitle` (its presence too), `content` and `style`.
template <>
struct std::hash<brivel::chat::ChatArtifact> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatArtifact& value) const;
};
