#pragma once

#include <cstddef>
#include <optional>

#include "chat/markdown/chat_row_flags.hpp"
#include "chat/media/chat_media_display_asset.hpp"
#include "chat/media/media_content.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_media_intrinsic_size.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/font_request.hpp"
#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

class TextLayoutCache;

/// Measures media rows: the box the medium is shown in, fitted to the row's width and at most
/// maxImageHeight high (small images are enlarged), and the caption under it. Pure functions
/// apart from the shared text cache; run on the render engine's thread.
struct MediaRowLayout {
  static constexpr double placeholderHeight = 180;
  static constexpr double maxImageHeight = 360;
  static constexpr double minImageHeight = 96;
  static constexpr double captionTopGap = 6;
  /// A caption shows at most this many lines at the box's width, and this many bytes of its
  /// text; what is cut is followed by "…".
  static constexpr std::size_t maxCaptionLines = 3;
  static constexpr std::size_t maxCaptionBytes = 1024;

  struct Measured {
    MediaContent content;
    double height = 0;
    ChatRowFlags flags;
  };

  /// The caption's face; the view's status line uses it too.
  [[nodiscard]] static FontRequest captionFont() {
    return {.pixelSize = ChatTheme::FontSize::micro};
  }

  /// The row at `width`: the box from the part's intrinsic size, else the asset's stored size,
  /// else the placeholder; the caption wraps at the box's width to at most maxCaptionLines lines
  /// (without the characters that draw nothing, cut with "…"). Never fails.
  [[nodiscard]] static Measured measure(const ChatMediaTarget& target, const ChatMedia& media,
                                        const std::optional<ChatMediaDisplayAsset>& displayAsset,
                                        double width, TextLayoutCache& textCache);
  [[nodiscard]] static SizeF measuredDisplaySize(
      const ChatMedia& media, const std::optional<ChatMediaDisplayAsset>& displayAsset,
      double width);
  /// The box for a source size (the intrinsic size wins over the asset's) at `width`: (0, 180)
  /// for no width, (width, 180) for no usable size; else fitted, floored, and grown towards
  /// minImageHeight as far as the width allows.
  [[nodiscard]] static SizeF displaySize(const std::optional<ChatMediaDisplayAsset>& asset,
                                         const std::optional<ChatMediaIntrinsicSize>& intrinsic,
                                         double width);
  [[nodiscard]] static std::optional<TextLayout> captionLayout(const ChatMedia& media, double width,
                                                               TextLayoutCache& textCache);
};

}  // namespace brivel::chat
