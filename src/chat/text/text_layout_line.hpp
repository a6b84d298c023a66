#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chat/text/glyph_run.hpp"
#include "chat/text/text_geometry.hpp"
#include "chat/text/text_range.hpp"

namespace brivel::chat {

/// One laid-out line as plain data: its box, its string range (the line break included), the
/// caret offset of every index of the range and the glyphs to draw.
struct TextLayoutLine {
  TextRange range{0, 0};
  /// Top-left of the line's typographic box; the baseline lies at `origin.y + ascent`.
  PointF origin;
  double ascent = 0;
  double descent = 0;
  double leading = 0;
  /// Typographic width.
  double width = 0;
  std::int64_t glyphCount = 0;
  /// x of each index from `range.location` to `range.end()`, from `origin.x`; shared, since
  /// lines are copied as paragraphs are stacked and moved. Single precision, as the glyph
  /// positions: one per character of every laid-out row.
  std::shared_ptr<const std::vector<float>> caretOffsets;
  /// Ink of the line's glyphs, relative to the origin; absent for a line without glyphs.
  std::optional<RectF> ink;
  std::shared_ptr<const std::vector<GlyphRun>> glyphRuns;

  [[nodiscard]] double height() const { return ascent + descent + leading; }
  /// x of `index` (clamped to the range) from `origin.x`.
  [[nodiscard]] double offsetForIndex(int index) const;
  /// The index whose caret lies nearest to `x` (from `origin.x`).
  [[nodiscard]] int indexForOffset(double x) const;

  /// Box and metrics only; ranges, carets and glyphs follow from them and the text.
  bool operator==(const TextLayoutLine& other) const {
    return origin == other.origin && ascent == other.ascent && descent == other.descent &&
           leading == other.leading && width == other.width && glyphCount == other.glyphCount;
  }
};

}  // namespace brivel::chat
