#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/model/chat_role.hpp"
#include "chat/markdown/text_content_style.hpp"
#include "chat/markdown/text_entity.hpp"
#include "chat/text/attributed_string.hpp"
#include "chat/text/text_layout.hpp"
#include "chat/text/text_range.hpp"

namespace brivel::chat {

/// What a text row shows: the author, the markdown source, the rendered text with its layout
/// and links, the style and whether the message still grows. Made on the render engine's thread,
/// immutable afterwards, read by the GUI thread without copying or locking.
struct TextContent {
  ChatRole role = ChatRole::assistant;
  std::string plainText;
  std::shared_ptr<const AttributedString> attributedText = std::make_shared<const AttributedString>();
  TextLayout textLayout;
  /// Sorted by location, no two overlapping.
  std::vector<TextEntity> entities;
  TextContentStyle style;
  bool isStreaming = false;
  /// A prompt shown only in part (MessageTextBound): where the note that stands for the rest
  /// starts in `attributedText`, and where that rest starts in `plainText`.
  struct Held {
    int noteStart = 0;
    std::size_t restStart = 0;
    bool operator==(const Held&) const = default;
  };
  std::optional<Held> held = std::nullopt;

  /// The text that copying the range puts on the clipboard: characters of the rendered text, each
  /// table the range touches as tab-separated lines of its own, no other placeholder, and the
  /// whole held rest of a prompt for a range that reaches its note; nothing for a range outside
  /// the text or one that would copy nothing.
  [[nodiscard]] std::optional<std::string> selectedText(TextRange range) const;

  bool operator==(const TextContent& other) const;
};

}  // namespace brivel::chat
