#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

#include "chat/cards/edit_diff_content.hpp"
#include "chat/view/chat_colors.hpp"
#include "chat/view/visible_line_cache.hpp"

class QPainter;

namespace brivel::chat {

/// Draws an edit diff row by row: a tinted band behind added and removed lines, a 2-point accent
/// bar at the left of every line, the line number right-aligned in its column and the line's
/// text. Made for one paint with the palette of the appearance it paints in; the rows' text is
/// drawn through the view's cache of shaped lines. GUI thread only.
class ToolDiffRenderer {
 public:
  /// The eight colours of a diff, resolved for one appearance.
  struct Palette {
    QColor addedFill;
    QColor removedFill;
    QColor addedAccent;
    QColor removedAccent;
    QColor contextAccent;
    QColor lineNumber;
    QColor code;
    QColor skipped;

    [[nodiscard]] static Palette forAppearance(Appearance appearance);
  };

  static constexpr double accentWidth = 2;

  /// `content` and `lines` are borrowed for the renderer's life; `font` is the one the diff was
  /// measured in.
  ToolDiffRenderer(const EditDiffContent& content, Palette palette, QFont font,
                   VisibleLineCache& lines);

  /// Draws the rows that meet `band`, the part of the painter's clip to fill (diff coordinates:
  /// top-left at 0, y downward); the painter's origin is the diff's top-left. Text runs past
  /// the diff's width and is cut by the painter's clip. Each row shows what its whole line
  /// would up to the band's right edge, but only the pieces that reach there are handed to the
  /// painter (see `VisibleLine`), so a row of any length costs what shows.
  void draw(QPainter& painter, const QRectF& band) const;

  /// The baseline of row `index`: the font's box centred in the row, its offset rounded down.
  [[nodiscard]] double baseline(std::size_t index) const;

 private:
  const EditDiffContent& content_;
  Palette palette_;
  VisibleLineCache& lines_;
  QFont font_;
  double ascent_;
  double descent_;
};

}  // namespace brivel::chat
