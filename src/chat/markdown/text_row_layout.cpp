/*
 * Turns a message into a measured row: role and style settle the text width, the text is rendered
 * to an attributed string with its entities, the layout cache lays that out, and padding is added
 * for the height. Both measure overloads first try heldMessage, which gives a shortened rendering
 * with a note for a message past its bounds, and otherwise render the whole text. The overload
 * with a render cache can also be stopped, or lay out only the bottom of a shortened prompt. The
 * content keeps the full source text even when only its start is rendered.
 */
#include "chat/markdown/text_row_layout.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include "chat/markdown/markdown_input_guard.hpp"
#include "chat/markdown/markdown_render_cache.hpp"
#include "chat/markdown/markdown_renderer.hpp"
#include "chat/markdown/message_text_bound.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"

namespace brivel::chat {
namespace {

// Up to and including this row width a user bubble may fill the row; above it the bubble gets a
// share of the row, rounded down.
constexpr double kNarrowBubbleRowWidth = 360;

}  // namespace

double TextRowLayout::layoutWidth(ChatRole role, TextContentStyle style, double width) {
  const double w = std::max(0.0, width);
  // The style counts only here: a user row loses the bubble's padding, not the status indent, even
  // with a status style.
  if (role != ChatRole::user) {
    const double inset = style.isStatus() ? ChatTheme::Metric::messageStatusTextIndent : 0;
    return std::max(0.0, w - inset);
  }
  const double bubble =
      w <= kNarrowBubbleRowWidth ? w : std::floor(w * ChatTheme::Metric::userBubbleMaxWidthRatio);
  // The inner min keeps the bubble within the row whatever the ratio; the outer max gives 0 for a
  // row narrower than the two paddings.
  return std::max(0.0, std::min(w, bubble) - 2 * ChatTheme::Metric::userBubblePaddingH);
}

double TextRowLayout::verticalPadding(ChatRole) { return ChatTheme::Metric::textPaddingV; }

namespace {

// The last step of both overloads. It takes `rendered` by value because the string and entities
// are moved into the content, and leaves `held` unset for the caller to fill in.
TextRowMeasure measured(ChatRole role, std::string_view text, TextContentStyle style,
                        bool isStreaming, double layoutWidth, MarkdownRenderResult rendered,
                        TextLayoutCache& textCache, const std::stop_token& stop = {},
                        std::optional<double> bottomHeight = std::nullopt) {
  const double padding = 2 * TextRowLayout::verticalPadding(role);
  // `bottomHeight` is a row height, so the padding comes off first: with 8 above and below, a row
  // height of 500 asks for 484 of text.
  auto layout = bottomHeight ? textCache.getBottom(rendered.attributedString, layoutWidth,
                                                   *bottomHeight - padding, stop)
                             : textCache.get(rendered.attributedString, layoutWidth, stop);
  ChatRowFlags flags{ChatRowFlags::anchorable};
  if (isStreaming) flags.raw |= ChatRowFlags::isStreaming;
  // Read before the layout is moved into the content below.
  const double height = layout.size().height + padding;
  return {TextContent{role, std::string(text), std::move(rendered.attributedString), std::move(layout),
                      std::move(rendered.entities), style, isStreaming},
          height, flags};
}

// A message past its row's bounds: its start rendered as the whole would be (plain text when
// the whole is not safe to parse), then the note, in a paragraph of its own, that stands for
// the rest. Gives none for a text within the bounds, or not held to them.
std::optional<std::pair<MarkdownRenderResult, TextContent::Held>> heldMessage(
    ChatRole role, std::string_view text, TextContentStyle style,
    const std::function<MarkdownRenderResult(std::string_view)>& render) {
  const bool isPrompt = role == ChatRole::user;
  if (style.isStatus() || !MessageTextBound::applies(isPrompt, text.size())) return std::nullopt;
  // The check above goes by the byte count alone; this one looks at the text and may still keep
  // all of it, and then nothing is held back.
  const auto shownBytes = MessageTextBound::shownBytes(text);
  if (shownBytes == text.size()) return std::nullopt;
  const auto shown = text.substr(0, shownBytes);
  auto rendered = MarkdownInputGuard::isSafeToParse(text) ? render(shown)
                                                          : MarkdownRenderer::renderPlainText(shown);
  // The rendered string is shared and const, so the note goes into a copy and other holders of the
  // rendering never see it.
  AttributedString string = *rendered.attributedString;
  const auto separator = MarkdownRenderer::baseAttributes(ChatTheme::Font::body());
  if (string.isEmpty() || string.at(string.length() - 1) != u'\n') string.append(u"\n", separator);
  // Taken after the separator and before the note, so it marks the note's first character. A
  // rendering of 3 units with no closing newline gives a noteStart of 4. restStart counts bytes of
  // the source instead.
  const TextContent::Held held{string.length(), shownBytes};
  string.append(toUtf16(MessageTextBound::note(text.substr(shownBytes), isPrompt)),
                MarkdownRenderer::baseAttributes(ChatTheme::Font::bodyItalic()));
  string.append(u"\n", separator);
  // The entities need no shifting, since text was only added after the ranges they cover.
  rendered.attributedString = std::make_shared<const AttributedString>(std::move(string));
  return std::pair(std::move(rendered), held);
}

}  // namespace

TextRowMeasure TextRowLayout::measure(ChatRole role, std::string_view text, TextContentStyle style,
                                      bool isStreaming, double width, TextLayoutCache& textCache) {
  // One width serves both rendering and layout, so the two agree.
  const double lw = layoutWidth(role, style, width);
  if (auto held = heldMessage(role, text, style, [&](std::string_view shown) {
        return MarkdownRenderer::renderWithEntities(shown, lw);
      })) {
    auto result = measured(role, text, style, isStreaming, lw, std::move(held->first), textCache);
    // restStart indexes the full text that `measured` stored, not the shortened part that was
    // rendered.
    result.content.held = held->second;
    return result;
  }
  auto rendered = style.isStatus() ? MarkdownRenderer::renderLiteral(text)
                                   : MarkdownRenderer::renderWithEntities(text, lw);
  return measured(role, text, style, isStreaming, lw, std::move(rendered), textCache);
}

TextRowMeasure TextRowLayout::measure(ChatRole role, std::string_view text, TextContentStyle style,
                                      bool isStreaming, double width, TextLayoutCache& textCache,
                                      MarkdownRenderCache& renderCache, const std::stop_token& stop,
                                      std::optional<double> bottomHeight) {
  const double lw = layoutWidth(role, style, width);
  if (auto held = heldMessage(role, text, style, [&](std::string_view shown) {
        return renderCache.render(shown, lw, isStreaming);
      })) {
    // Only a cut prompt's bubble takes its width from the layout's width alone once its text
    // wraps, so only there do the last paragraphs already settle where the text stands.
    if (role != ChatRole::user || isStreaming) bottomHeight = std::nullopt;
    // By now `bottomHeight` is set only for a shortened user prompt that is not streaming.
    auto result = measured(role, text, style, isStreaming, lw, std::move(held->first), textCache,
                           stop, bottomHeight);
    result.content.held = held->second;
    return result;
  }
  // A status line may carry a vendor's message, which must not turn into links or emphasis.
  auto rendered = style.isStatus() ? MarkdownRenderer::renderLiteral(text)
                                   : renderCache.render(text, lw, isStreaming);
  // `bottomHeight` is not passed on, so a text shown whole is laid out whole even when the caller
  // gave one.
  return measured(role, text, style, isStreaming, lw, std::move(rendered), textCache, stop);
}

}  // namespace brivel::chat
