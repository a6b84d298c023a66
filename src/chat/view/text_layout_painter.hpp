#pragma once

#include <QColor>
#include <QPointF>
#include <QRawFont>
#include <unordered_map>

#include "chat/text/text_layout.hpp"

class QPainter;

namespace brivel::chat {

/// Draws laid-out text from its glyph records. Fonts are opened here, on the GUI thread, from
/// the font names the layout recorded: a font object made on the layout thread must never be
/// used on this one. Owned by one view; GUI thread only.
class TextLayoutPainter {
 public:
  /// The colours of tinted runs; untinted text takes the colour the draw call names.
  struct TintColors {
    QColor added;
    QColor removed;
  };

  /// Draws the lines of `layout` that meet `clip` (layout coordinates) with their top-left at
  /// `origin`, in `color`.
  void draw(QPainter& painter, const TextLayout& layout, QPointF origin, const QColor& color,
            const RectF& clip, const TintColors& tints = {});
  void draw(QPainter& painter, const TextLayout& layout, QPointF origin, const QColor& color,
            const TintColors& tints = {});

 private:
  struct FontKeyHash {
    std::size_t operator()(const FontKey& key) const;
  };

  // A missing-glyph box, as parts of the line's ascent.
  static constexpr double kMissingGlyphHeight = 0.7;
  static constexpr double kMissingGlyphWidth = 0.45;

  const QRawFont& rawFont(const FontKey& key);
  static void drawMissingGlyphs(QPainter& painter, const GlyphRun& run, QPointF baseline,
                                double ascent);
  void drawDecorations(QPainter& painter, const GlyphRun& run, QPointF baseline, const QColor& color);

  std::unordered_map<FontKey, QRawFont, FontKeyHash> fonts_;
};

}  // namespace brivel::chat
