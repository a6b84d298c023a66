/*
 * Turns the glyph records of a finished text layout into painter calls. The clipped draw walks the
 * lines that meet the clip, sets a pen colour for each run from its tint, then either paints the
 * glyphs in the recorded font and adds underline and strike-out, or paints boxes when the run
 * names no font. Opened fonts stay in a map for the painter's life, so a repaint with known fonts
 * opens none.
 */
#include "chat/view/text_layout_painter.hpp"

#include <QFont>
#include <QGlyphRun>
#include <QPainter>
#include <algorithm>
#include <functional>
#include <limits>

namespace brivel::chat {

// Hash collisions cost only time, since the map still compares whole keys.
std::size_t TextLayoutPainter::FontKeyHash::operator()(const FontKey& key) const {
  return std::hash<std::string>{}(key.family) * 31 + std::hash<double>{}(key.pixelSize) * 7 +
         static_cast<std::size_t>(key.weight) * 3 + (key.italic ? 1 : 0);
}

// The returned reference stays valid while later fonts are added, because an unordered_map does
// not move its elements when it grows.
const QRawFont& TextLayoutPainter::rawFont(const FontKey& key) {
  const auto found = fonts_.find(key);
  if (found != fonts_.end()) return found->second;
  QFont font(QString::fromStdString(key.family));
  // QFont takes whole pixel sizes only, so the size is rounded here, to at least 1, and the exact
  // one is set on the raw font below: 13.4 opens at 13 and is then set to 13.4.
  font.setPixelSize(std::max(1, static_cast<int>(key.pixelSize + 0.5)));
  font.setWeight(static_cast<QFont::Weight>(key.weight));
  font.setItalic(key.italic);
  auto raw = QRawFont::fromFont(font);
  raw.setPixelSize(key.pixelSize);
  return fonts_.emplace(key, std::move(raw)).first->second;
}

// Lines are drawn here rather than by the glyph run, whose own decorations ignore where the run
// starts on its line.
void TextLayoutPainter::drawDecorations(QPainter& painter, const GlyphRun& run, QPointF baseline,
                                        const QColor& color) {
  if ((!run.underline && !run.strikeOut) || run.positions.empty()) return;
  const auto& font = rawFont(run.font);
  const double thickness = std::max(1.0, font.lineThickness());
  const double left = baseline.x() + run.positions.front().x;
  // Run positions count from the line's start, as decorationEnd does: a first glyph at 40 and an
  // end at 100 give a bar 60 wide.
  const double width = std::max(0.0, run.decorationEnd - run.positions.front().x);
  if (run.underline) {
    painter.fillRect(QRectF(left, baseline.y() + font.underlinePosition(), width, thickness), color);
  }
  if (run.strikeOut) {
    painter.fillRect(QRectF(left, baseline.y() - font.xHeight() / 2, width, thickness), color);
  }
}

// Glyphs of a font the layout could not name come from the engine's fallback for characters no
// installed font has; they are drawn as that fallback draws them, as hollow boxes.
void TextLayoutPainter::drawMissingGlyphs(QPainter& painter, const GlyphRun& run, QPointF baseline,
                                          double ascent) {
  // With an ascent of 20 a box is 14 high and 9 wide, standing on the baseline. Its outline takes
  // the pen the caller has set.
  const double height = ascent * kMissingGlyphHeight;
  const double width = ascent * kMissingGlyphWidth;
  painter.save();
  painter.setBrush(Qt::NoBrush);
  for (const auto& position : run.positions) {
    painter.drawRect(QRectF(baseline.x() + position.x + 1, baseline.y() + position.y - height,
                            width, height));
  }
  painter.restore();
}

void TextLayoutPainter::draw(QPainter& painter, const TextLayout& layout, QPointF origin,
                             const QColor& color, const TintColors& tints) {
  // A quarter of the largest double keeps the doubled width and height, and the far edges, finite.
  constexpr double kEverything = std::numeric_limits<double>::max() / 4;
  draw(painter, layout, origin, color,
       {-kEverything, -kEverything, 2 * kEverything, 2 * kEverything}, tints);
}

void TextLayoutPainter::draw(QPainter& painter, const TextLayout& layout, QPointF origin,
                             const QColor& color, const RectF& clip, const TintColors& tints) {
  const auto runColor = [&](TextTint tint) -> const QColor& {
    switch (tint) {
      case TextTint::none:
        return color;
      case TextTint::added:
        return tints.added;
      case TextTint::removed:
        return tints.removed;
    }
    return color;
  };
  painter.save();
  painter.setPen(color);
  // Only the clip's vertical range is used, to choose whole lines; the painter itself is not
  // clipped here.
  for (const auto& line : layout.linesBetween(clip.minY(), clip.maxY())) {
    const QPointF baseline(origin.x() + line.origin.x, origin.y() + line.origin.y + line.ascent);
    for (const auto& run : *line.glyphRuns) {
      const auto& inkColor = runColor(run.tint);
      if (run.font.family.empty()) {
        painter.setPen(inkColor);
        drawMissingGlyphs(painter, run, baseline, line.ascent);
        painter.setPen(color);
        continue;
      }
      QGlyphRun glyphs;
      glyphs.setRawFont(rawFont(run.font));
      glyphs.setGlyphIndexes(QList<quint32>(run.glyphs.begin(), run.glyphs.end()));
      QList<QPointF> positions;
      positions.reserve(static_cast<qsizetype>(run.positions.size()));
      for (const auto& position : run.positions) positions.push_back({position.x, position.y});
      glyphs.setPositions(positions);
      if (run.tint != TextTint::none) painter.setPen(inkColor);
      painter.drawGlyphRun(baseline, glyphs);
      // Untinted runs set no pen of their own, so the base colour must be back before the next
      // one.
      if (run.tint != TextTint::none) painter.setPen(color);
      drawDecorations(painter, run, baseline, inkColor);
    }
  }
  painter.restore();
}

}  // namespace brivel::chat
