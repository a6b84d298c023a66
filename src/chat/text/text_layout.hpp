#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "chat/text/attributed_string.hpp"
#include "chat/text/text_geometry.hpp"
#include "chat/text/text_layout_decoration.hpp"
#include "chat/text/text_layout_line.hpp"
#include "chat/text/text_range.hpp"

namespace brivel::chat {

class ParagraphLayoutCache;

/// An attributed text laid out at a width: lines in top-left coordinates with the room code
/// blocks need, and the block ornaments of rendered markdown. Built on the render engine's thread
/// and then immutable plain data (no text engine object inside), so it may be copied to, read on
/// and drawn by any thread. Copies share their data.
class TextLayout {
 public:
  /// An empty layout of an empty text.
  TextLayout();
  /// Lays `string` out at max(0, width). Paragraphs come from `paragraphCache` when it has them
  /// (the cache must be used by one thread at a time).
  TextLayout(std::shared_ptr<const AttributedString> string, double width,
             ParagraphLayoutCache* paragraphCache = nullptr);

  [[nodiscard]] const AttributedString& attributedString() const { return *data_->string; }
  [[nodiscard]] const std::shared_ptr<const AttributedString>& sharedString() const {
    return data_->string;
  }
  [[nodiscard]] double width() const { return data_->width; }
  [[nodiscard]] SizeF size() const { return data_->size; }
  [[nodiscard]] const std::vector<TextLayoutLine>& lines() const { return data_->lines; }
  [[nodiscard]] const std::vector<TextLayoutDecoration>& decorations() const {
    return data_->decorations;
  }

  /// The union of the line boxes and the decorations; (0, 0, size) when there are none.
  [[nodiscard]] RectF contentBounds() const;
  /// The union of the glyph ink and the decorations; `contentBounds()` when there is none.
  [[nodiscard]] RectF visualInkBounds() const;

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
  struct Data {
    std::shared_ptr<const AttributedString> string;
    double width = 0;
    SizeF size;
    std::vector<TextLayoutLine> lines;
    std::vector<TextLayoutDecoration> decorations;
  };

  [[nodiscard]] const TextLayoutLine* lineAt(double y) const;
  [[nodiscard]] const TextLayoutLine* closestLine(double y) const;
  [[nodiscard]] int selectionIndex(PointF point) const;

  std::shared_ptr<const Data> data_;
};

}  // namespace brivel::chat
