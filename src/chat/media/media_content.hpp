#pragma once

#include <optional>

#include "chat/media/chat_media_display_asset.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_media_intrinsic_size.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/text/text_geometry.hpp"
#include "chat/text/text_layout.hpp"

namespace brivel::chat {

/// The measured content of one media row: the part, the box it is shown in (points), its
/// decoded display image when there is one, and the caption laid out under the box. An
/// immutable value made on the render engine's thread and drawn on the GUI thread; equal
/// contents draw the same pixels.
struct MediaContent {
  ChatMediaTarget target;
  ChatMedia media;
  /// The part's own size, or the box's when it has none; never empty once measured.
  std::optional<ChatMediaIntrinsicSize> intrinsicSize;
  std::optional<ChatMediaDisplayAsset> displayAsset;
  SizeF displaySize;
  /// Holds no colour: the view draws it in its own.
  std::optional<TextLayout> caption;

  [[nodiscard]] ChatMediaKind kind() const { return media.kind; }
  [[nodiscard]] const ChatMediaState& state() const { return media.state; }
  [[nodiscard]] std::optional<ChatMediaResource> resource() const { return media.resource(); }

  bool operator==(const MediaContent&) const = default;
};

}  // namespace brivel::chat
