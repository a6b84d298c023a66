#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "chat/text/attributed_string.hpp"
#include "chat/text/text_geometry.hpp"
#include "chat/text/text_layout_decoration.hpp"
#include "chat/text/text_layout_line.hpp"
#include "chat/text/text_range.hpp"

namespace brivel::chat {

class MarkdownTableLayout;
class ParagraphLayoutCache;

/// Which block of rendered markdown a laid-out line belongs to; a table line names its table.
struct TextLineClass {
  enum class Kind : std::uint8_t { table, code, hr, quote, regular };
  Kind kind = Kind::regular;
  std::shared_ptr<const MarkdownTableLayout> table;
};

/// An attributed text laid out at a width: lines in top-left coordinates with the room code
/// blocks need, and the block ornaments of rendered markdown. Built on the render engine's thread
/// and then immutable plain data (no text engine object inside), so it may be copied to, read on
/// and drawn by any thread. Copies share their data.
class TextLayout {
 public:
  /// An empty layout of an empty text.
  TextLayout();
  /// Lays `string` out at max(0, width). Paragraphs come from `paragraphCache` when it has them
  /// (the cache must be used by one thread at a time). When `earlier` is a layout at the same
  /// width of a text that starts the same way (the previous state of a growing reply), its
  /// paragraphs before the first difference are taken over as they stand instead of being
  /// stacked again; the result is the same either way. Once `stop` is requested the layout
  /// gives up between paragraphs and lines, throwing CancellationError, and nothing of it is
  /// kept.
  TextLayout(std::shared_ptr<const AttributedString> string, double width,
             ParagraphLayoutCache* paragraphCache = nullptr, const TextLayout* earlier = nullptr,
             const std::stop_token& stop = {});

  /// The last paragraphs of `string` at `width` that reach `height` from the text's bottom, each
  /// laid out and placed as in the whole text's layout but from y 0 (the room above them left
  /// out): a screen of a text of hundreds of paragraphs costs a screen of layout. The whole
  /// layout when they take every paragraph, when none of them wraps (the whole text's width
  /// would then still be open) or when the text holds block ornaments (code, quotes, tables,
  /// rules), whose geometry runs from the top.
  [[nodiscard]] static TextLayout bottom(std::shared_ptr<const AttributedString> string,
                                         double width, double height,
                                         ParagraphLayoutCache& paragraphCache,
                                         const std::stop_token& stop = {});

  [[nodiscard]] const AttributedString& attributedString() const { return *data_->string; }
  /// Where the first laid-out line starts: 0 for a whole layout, else that of bottom().
  [[nodiscard]] int shownFrom() const { return data_->shownFrom; }
  /// Whether a paragraph of it broke into lines.
  [[nodiscard]] bool wraps() const { return data_->wraps; }
  [[nodiscard]] const std::shared_ptr<const AttributedString>& sharedString() const {
    return data_->string;
  }
  [[nodiscard]] double width() const { return data_->width; }
  [[nodiscard]] SizeF size() const { return data_->size; }
  /// Top to bottom in text order, no two boxes overlapping: the queries below search them.
  [[nodiscard]] const std::vector<TextLayoutLine>& lines() const { return data_->lines; }
  [[nodiscard]] const std::vector<TextLayoutDecoration>& decorations() const {
    return data_->decorations;
  }

  /// The union of the line boxes and the decorations; (0, 0, size) when there are none.
  [[nodiscard]] RectF contentBounds() const { return data_->contentBounds; }
  /// The union of the glyph ink and the decorations; `contentBounds()` when there is none.
  [[nodiscard]] RectF visualInkBounds() const { return data_->visualInkBounds; }

  /// The line whose box holds `y`, or none in a gap between lines or beyond them.
  [[nodiscard]] const TextLayoutLine* lineAt(double y) const;
  /// The lines whose boxes reach into the band from `top` to `bottom`, edges included.
  [[nodiscard]] std::span<const TextLayoutLine> linesBetween(double top, double bottom) const;
  /// The table drawn under a point, or none.
  [[nodiscard]] const MarkdownTableLayout* tableAt(PointF point) const;
  /// The character under a point, or nothing in a gap between lines or beyond them.
  [[nodiscard]] std::optional<int> characterIndex(PointF point) const;
  /// The range a drag between two points selects; (kNotFound, 0) when nothing.
  [[nodiscard]] TextRange selectionRange(PointF from, PointF to) const;
  /// One rectangle per line the range touches, as tall as the line box; empty for a range that
  /// is empty or reaches outside the text.
  [[nodiscard]] std::vector<RectF> rects(TextRange range) const;

  /// Same width and equal texts; everything else follows from those two.
  bool operator==(const TextLayout& other) const;

 private:
  /// A stacked paragraph: the end of its range, the end of its lines and the top (before the
  /// room of code blocks) at which a paragraph after it starts. Kept for every paragraph of a
  /// text, so kept small: line indexes in the text's own index type (every line holds one
  /// character at least).
  struct ParagraphMark {
    int end = 0;
    int lineEnd = 0;
    double next = 0;
  };
  /// The table a table line draws.
  struct LineTable {
    std::size_t line = 0;
    std::shared_ptr<const MarkdownTableLayout> table;
  };
  struct Data {
    std::shared_ptr<const AttributedString> string;
    double width = 0;
    int shownFrom = 0;
    bool wraps = false;
    SizeF size;
    std::vector<TextLayoutLine> lines;
    std::vector<TextLayoutDecoration> decorations;
    // Taken once the lines are placed: a row view asks for them at every pointer event.
    RectF contentBounds;
    RectF visualInkBounds;
    // What a layout of a longer text needs to take this one's paragraphs over.
    std::vector<ParagraphMark> paragraphs;
    /// A kind per line, and the tables of the table lines (few) by line.
    std::vector<TextLineClass::Kind> kinds;
    std::vector<LineTable> tables;
    /// The line of each inline code decoration, which come last in `decorations`.
    std::vector<std::size_t> inlineCodeLines;
  };

  /// Lays out the paragraphs from `from` on, which must be where one starts.
  TextLayout(std::shared_ptr<const AttributedString> string, double width,
             ParagraphLayoutCache* paragraphCache, const TextLayout* earlier,
             const std::stop_token& stop, int from);

  /// How many of `earlier`'s paragraphs this layout's text starts with, unchanged and followed
  /// by more text.
  [[nodiscard]] static std::size_t sharedParagraphCount(const Data& earlier,
                                                        const AttributedString& text);

  [[nodiscard]] const TextLayoutLine* closestLine(double y) const;
  [[nodiscard]] int selectionIndex(PointF point) const;

  std::shared_ptr<const Data> data_;
};

}  // namespace brivel::chat
