#pragma once

#include <functional>
#include <optional>
#include <string>

#include "chat/model/chat_media_intrinsic_size.hpp"
#include "chat/model/chat_media_kind.hpp"
#include "chat/model/chat_media_resource.hpp"
#include "chat/model/chat_media_state.hpp"

namespace brivel::chat {

/// One media part of a message: its kind, its life cycle, its natural size when reported, and
/// the file name, media type and caption that go with it. Copies share the bytes. Every field
/// takes part in equality, which is how the reducer and the row pipeline notice a change.
struct ChatMedia {
  ChatMediaKind kind = ChatMediaKind::image;
  ChatMediaState state = ChatMediaState::remotePending({});
  std::optional<ChatMediaIntrinsicSize> intrinsicSize{};
  std::optional<std::string> filename{};
  std::optional<std::string> mediaType{};
  std::optional<std::string> caption{};

  /// The resource the part offers in its current state (see ChatMediaState::resource).
  [[nodiscard]] std::optional<ChatMediaResource> resource() const { return state.resource(); }
  /// The text shown under the medium: the caption trimmed of white space and line breaks when
  /// anything of it draws, else the file name trimmed the same way when anything of it draws,
  /// else none. A text of zero-width characters, direction controls and line breaks alone
  /// counts as empty. Never empty.
  [[nodiscard]] std::optional<std::string> captionText() const;

  bool operator==(const ChatMedia&) const = default;
};

}  // namespace brivel::chat

/// The six fields in order; the bytes of a resource by their count and a bounded prefix.
template <>
struct std::hash<brivel::chat::ChatMedia> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatMedia& value) const;
};
