#pragma once

#include <optional>
#include <stop_token>
#include <string_view>

#include "chat/markdown/chat_row_flags.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/markdown/text_content_style.hpp"
#include "chat/model/chat_role.hpp"

namespace brivel::chat {

class MarkdownRenderCache;
class TextLayoutCache;

/// A measured text row: its content, its height (not rounded) and its flags.
struct TextRowMeasure {
  TextContent content;
  double height = 0;
  ChatRowFlags flags;
};

/// Measures text rows at a row width; runs on the render engine's thread.
struct TextRowLayout {
  /// Renders `text` (not cached) and takes its layout from `textCache`. Every finite width,
  /// negative ones included, is accepted.
  [[nodiscard]] static TextRowMeasure measure(ChatRole role, std::string_view text,
                                              TextContentStyle style, bool isStreaming,
                                              double width, TextLayoutCache& textCache);
  /// The same, rendering through `renderCache`, which keeps a streaming message's settled
  /// blocks so that the next delta renders only what follows them. Once `stop` is requested
  /// the layout gives up (the markdown parse, bounded by the input guard, runs to its end),
  /// throwing CancellationError. Given `bottomHeight`, a cut prompt lays out only its last
  /// paragraphs that make the row that tall (TextLayoutCache::getBottom); its content's layout
  /// then starts past 0 (TextLayout::shownFrom), and the row's height is theirs.
  [[nodiscard]] static TextRowMeasure measure(ChatRole role, std::string_view text,
                                              TextContentStyle style, bool isStreaming,
                                              double width, TextLayoutCache& textCache,
                                              MarkdownRenderCache& renderCache,
                                              const std::stop_token& stop = {},
                                              std::optional<double> bottomHeight = std::nullopt);
  /// The width the text is laid out at: the row less a status indent, or the user bubble's inner
  /// width.
  [[nodiscard]] static double layoutWidth(ChatRole role, TextContentStyle style, double width);
  [[nodiscard]] static double verticalPadding(ChatRole role);
};

}  // namespace brivel::chat
