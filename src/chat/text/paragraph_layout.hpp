#pragma once

#include <stop_token>
#include <vector>

#include "chat/text/attributed_string.hpp"
#include "chat/text/text_geometry.hpp"
#include "chat/text/text_layout_line.hpp"

namespace brivel::chat {

class QtTextFormats;

/// One piece of an inline code span on one line: its ink box relative to the line's origin.
struct InlineCodePiece {
  std::size_t line = 0;
  RectF rect;
  bool operator==(const InlineCodePiece&) const = default;
};

/// One paragraph laid out on its own: lines from y 0, ranges from index 0. The text layout
/// stacks paragraphs and applies block geometry; the paragraph cache keeps these so that a
/// growing text lays out only the paragraphs that changed.
struct ParagraphLayout {
  std::vector<TextLayoutLine> lines;
  std::vector<InlineCodePiece> inlineCode;
  /// Bottom of the last line.
  double height = 0;
  /// Room below the paragraph when another follows.
  double spacingAfter = 0;
};

/// How a paragraph is broken and shaped. `automatic` takes the word-by-word path for simple
/// text and the platform's engine for the rest; `platform` takes the engine for everything,
/// which is what the word-by-word path has to match.
enum class TextEngine { automatic, platform };

/// Breaks one paragraph (its line break, when it has one, last) into lines at `width`, with
/// fonts and formats from `formats`. Runs on the thread that owns `formats`; touches no shared
/// state but the engine's font database. Once `stop` is requested it gives up between lines
/// (and between words while shaping simple text), throwing CancellationError: a paragraph of
/// megabytes takes seconds, which a quit or a switch to another transcript must not wait out.
[[nodiscard]] ParagraphLayout layoutParagraph(const AttributedString& paragraph, double width,
                                              QtTextFormats& formats,
                                              TextEngine engine = TextEngine::automatic,
                                              const std::stop_token& stop = {});

/// The width of the paragraph set on one line: the width of the one line `layoutParagraph` makes
/// at a width it never has to break at, found by breaking only, without the glyphs, carets and
/// ink a layout records.
[[nodiscard]] double singleLineParagraphWidth(const AttributedString& paragraph,
                                              QtTextFormats& formats);

}  // namespace brivel::chat
