#pragma once

#include <QFont>
#include <QTextLayout>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class QPainter;
class QPointF;

namespace brivel::chat {

/// The lines a card drew at its last paint, cut (see `VisibleLine`) and shaped, kept for its
/// next paint: a repaint (the window resized, a new frame of the transcript, the sheet sliding in
/// beside it) would otherwise cut and shape every row again, and a row of emoji sequences costs
/// its shaping far more than its drawing. Holds what one paint drew. GUI thread only.
class VisibleLineCache {
 public:
  /// Draws `text` as `VisibleLine::cut(text, reach, …).draw(painter, pen)` does with the
  /// painter's font, device and direction; a line drawn at the last paint with the same of all
  /// of these is not cut or shaped again.
  void draw(QPainter& painter, std::string_view text, double reach, const QPointF& pen);
  /// Lets go of the lines not drawn since the last call.
  void endPaint();

  /// How many lines were cut and shaped, in all.
  [[nodiscard]] int linesShaped() const noexcept { return linesShaped_; }

 private:
  struct Shaped {
    double reach = 0;
    QFont font;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    std::unique_ptr<QTextLayout> layout;
    bool isDrawn = false;
  };

  std::unordered_map<std::string, Shaped> lines_;
  int linesShaped_ = 0;
};

}  // namespace brivel::chat
