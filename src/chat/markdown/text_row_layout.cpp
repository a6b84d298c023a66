#include "chat/markdown/text_row_layout.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "chat/markdown/markdown_render_cache.hpp"
#include "chat/markdown/markdown_renderer.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/text_layout_cache.hpp"

namespace brivel::chat {
namespace {

constexpr double kNarrowBubbleRowWidth = 360;

}  // namespace

double TextRowLayout::layoutWidth(ChatRole role, TextContentStyle style, double width) {
  const double w = std::max(0.0, width);
  if (role != ChatRole::user) {
    const double inset = style.isStatus() ? ChatTheme::Metric::messageStatusTextIndent : 0;
    return std::max(0.0, w - inset);
  }
  const double bubble =
      w <= kNarrowBubbleRowWidth ? w : std::floor(w * ChatTheme::Metric::userBubbleMaxWidthRatio);
  return std::max(0.0, std::min(w, bubble) - 2 * ChatTheme::Metric::userBubblePaddingH);
}

double TextRowLayout::verticalPadding(ChatRole) { return ChatTheme::Metric::textPaddingV; }

namespace {

TextRowMeasure measured(ChatRole role, std::string_view text, TextContentStyle style,
                        bool isStreaming, double layoutWidth, MarkdownRenderResult rendered,
                        TextLayoutCache& textCache, const std::stop_token& stop = {}) {
  auto layout = textCache.get(rendered.attributedString, layoutWidth, stop);
  ChatRowFlags flags{ChatRowFlags::anchorable};
  if (isStreaming) flags.raw |= ChatRowFlags::isStreaming;
  const double height = layout.size().height + 2 * TextRowLayout::verticalPadding(role);
  return {TextContent{role, std::string(text), std::move(rendered.attributedString), std::move(layout),
                      std::move(rendered.entities), style, isStreaming},
          height, flags};
}

}  // namespace

TextRowMeasure TextRowLayout::measure(ChatRole role, std::string_view text, TextContentStyle style,
                                      bool isStreaming, double width, TextLayoutCache& textCache) {
  const double lw = layoutWidth(role, style, width);
  auto rendered = style.isStatus() ? MarkdownRenderer::renderLiteral(text)
                                   : MarkdownRenderer::renderWithEntities(text, lw);
  return measured(role, text, style, isStreaming, lw, std::move(rendered), textCache);
}

TextRowMeasure TextRowLayout::measure(ChatRole role, std::string_view text, TextContentStyle style,
                                      bool isStreaming, double width, TextLayoutCache& textCache,
                                      MarkdownRenderCache& renderCache,
                                      const std::stop_token& stop) {
  const double lw = layoutWidth(role, style, width);
  // A status line may carry a vendor's message, which must not turn into links or emphasis.
  auto rendered = style.isStatus() ? MarkdownRenderer::renderLiteral(text)
                                   : renderCache.render(text, lw, isStreaming);
  return measured(role, text, style, isStreaming, lw, std::move(rendered), textCache, stop);
}

}  // namespace brivel::chat
