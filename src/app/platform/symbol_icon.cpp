/*
 * Draws line-art icons with QPainter instead of loading image files. The icon function prepares a
 * transparent pixmap at the screen's pixel ratio, scales the painter to a 16-unit box and sets a
 * round-capped pen, and the drawing function then strokes the chosen symbol with that state.
 * Colour comes from the pen alone, so a symbol that needs a fill copies the pen's colour into the
 * brush.
 */
#include "app/platform/symbol_icon.hpp"

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace brivel::app {

namespace {

// Each symbol is drawn in a 16 x 16 box, scaled to the size asked for.
void drawSymbol(QPainter& painter, Symbol symbol) {
  // There is no default case, so a symbol added to the enum without a case here would leave the
  // pixmap transparent.
  switch (symbol) {
    case Symbol::copy:
      painter.drawRoundedRect(QRectF(5.5, 5.5, 8, 8), 1.5, 1.5);
      // The rear sheet is an open line ending 2 units short of the front sheet, so the front one
      // appears to cover it without any erasing.
      painter.drawPolyline(QPolygonF({{3.5, 10.5}, {2.5, 10.5}, {2.5, 2.5}, {10.5, 2.5}, {10.5, 3.5}}));
      return;
    case Symbol::close:
      painter.drawLine(QPointF(4, 4), QPointF(12, 12));
      painter.drawLine(QPointF(12, 4), QPointF(4, 12));
      return;
    case Symbol::warning: {
      QPainterPath triangle;
      triangle.moveTo(8, 2);
      triangle.lineTo(14.5, 13.5);
      triangle.lineTo(1.5, 13.5);
      triangle.closeSubpath();
      painter.drawPath(triangle);
      painter.drawLine(QPointF(8, 6), QPointF(8, 9.5));
      // The pen's round cap turns this single point into a dot as wide as the line.
      painter.drawPoint(QPointF(8, 11.5));
      return;
    }
    case Symbol::openWindow:
      painter.drawRoundedRect(QRectF(2.5, 4.5, 7, 9), 1.5, 1.5);
      painter.drawPolyline(QPolygonF({{6.5, 4.5}, {6.5, 2.5}, {13.5, 2.5}, {13.5, 11.5}, {9.5, 11.5}}));
      return;
    case Symbol::house:
      painter.drawPolyline(QPolygonF({{1.5, 8}, {8, 2}, {14.5, 8}}));
      painter.drawPolyline(QPolygonF({{3.5, 7}, {3.5, 13.5}, {12.5, 13.5}, {12.5, 7}}));
      painter.drawRect(QRectF(6.5, 9.5, 3, 4));
      return;
    case Symbol::folder:
    case Symbol::folderPlus:
      painter.drawPolygon(QPolygonF({{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13.5}, {1.5, 13.5}}));
      // Both folders share one outline; the plus is added inside it.
      if (symbol == Symbol::folderPlus) {
        painter.drawLine(QPointF(8, 7.5), QPointF(8, 11.5));
        painter.drawLine(QPointF(6, 9.5), QPointF(10, 9.5));
      }
      return;
    case Symbol::checkmark:
      painter.drawPolyline(QPolygonF({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}));
      return;
    case Symbol::compose:
      painter.drawPolyline(QPolygonF({{7.5, 2.5}, {2.5, 2.5}, {2.5, 13.5}, {13.5, 13.5}, {13.5, 8.5}}));
      // The first point is repeated at the end because a polyline does not close itself.
      painter.drawPolyline(QPolygonF({{12, 2}, {14, 4}, {8, 10}, {5.5, 10.5}, {6, 8}, {12, 2}}));
      return;
    case Symbol::pin:
      painter.drawPolygon(QPolygonF({{5.5, 2.5}, {10.5, 2.5}, {9.5, 7}, {12, 9.5}, {4, 9.5}, {6.5, 7}}));
      painter.drawLine(QPointF(8, 9.5), QPointF(8, 14));
      return;
    case Symbol::gear: {
      painter.drawEllipse(QPointF(8, 8), 2.2, 2.2);
      painter.drawEllipse(QPointF(8, 8), 5, 5);
      // Eight teeth at 45 degree steps fill the circle. Saving and restoring inside the loop keeps
      // the turns from adding up: tooth 2 turns 90 degrees from upright and runs from (13, 8) to
      // (15, 8).
      for (int tooth = 0; tooth < 8; ++tooth) {
        painter.save();
        painter.translate(8, 8);
        painter.rotate(45.0 * tooth);
        painter.drawLine(QPointF(0, -5), QPointF(0, -7));
        painter.restore();
      }
      return;
    }
    case Symbol::chevronRight:
      painter.drawPolyline(QPolygonF({{6, 3.5}, {10.5, 8}, {6, 12.5}}));
      return;
    case Symbol::chevronDown:
      painter.drawPolyline(QPolygonF({{3.5, 6}, {8, 10.5}, {12.5, 6}}));
      return;
    case Symbol::magnifyingGlass:
      painter.drawEllipse(QPointF(7, 7), 4.5, 4.5);
      // The lens reaches about 10.2 on its diagonal (7 + 4.5 × 0.707), so a handle starting at
      // 10.3 meets the rim without crossing into the lens.
      painter.drawLine(QPointF(10.3, 10.3), QPointF(14, 14));
      return;
    case Symbol::bubbles:
      painter.drawRoundedRect(QRectF(1.5, 2.5, 9, 6.5), 2, 2);
      // The rear bubble is left open on the side where the front one lies, so no line shows
      // through.
      painter.drawPolyline(QPolygonF({{12.5, 6}, {14.5, 6}, {14.5, 12}, {13, 12}, {13, 14}, {11, 12}, {5.5, 12}, {5.5, 10.5}}));
      return;
    case Symbol::paperclip:
      // A capsule with a shorter one inside it, tilted like a clip lying on a page.
      painter.save();
      painter.translate(8, 8);
      painter.rotate(40);
      // Moving the origin to the centre makes the tilt turn about the middle of the box. The
      // slightly heavier pen keeps the caller's colour and is undone by the restore below.
      painter.setPen(QPen(painter.pen().color(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.drawRoundedRect(QRectF(-3, -6.5, 6, 13), 3, 3);
      painter.drawLine(QPointF(0, -3.5), QPointF(0, 3.5));
      painter.restore();
      return;
    case Symbol::brain:
      painter.drawEllipse(QRectF(2, 3, 6.5, 10));
      painter.drawEllipse(QRectF(7.5, 3, 6.5, 10));
      painter.drawLine(QPointF(8, 4), QPointF(8, 12));
      return;
    case Symbol::shield: {
      QPainterPath shield;
      shield.moveTo(8, 1.5);
      shield.lineTo(13.5, 3.5);
      // The two curves mirror each other about x = 8, so a change to one side needs the same
      // change on the other: 13.5 pairs with 2.5, and 11 with 5.
      shield.cubicTo(13.5, 9, 11, 12.5, 8, 14.5);
      shield.cubicTo(5, 12.5, 2.5, 9, 2.5, 3.5);
      shield.closeSubpath();
      painter.drawPath(shield);
      return;
    }
    case Symbol::bubble: {
      QPainterPath bubble;
      bubble.addRoundedRect(QRectF(1.5, 2.5, 13, 9), 3, 3);
      painter.drawPath(bubble);
      // The tail starts and ends on the bubble's bottom edge, at y = 2.5 + 9 = 11.5.
      painter.drawPolyline(QPolygonF({{4, 11.5}, {3.5, 14.5}, {7, 11.5}}));
      return;
    }
    case Symbol::cloud: {
      QPainterPath cloud;
      cloud.moveTo(4.5, 12.5);
      cloud.cubicTo(1.5, 12.5, 1.5, 8, 4.5, 8);
      cloud.cubicTo(4.5, 4, 10.5, 3, 11.5, 7);
      cloud.cubicTo(15, 7, 15, 12.5, 11.5, 12.5);
      cloud.closeSubpath();
      // The brush stays set after this case, which is harmless because the painter draws one
      // symbol and is then ended.
      painter.setBrush(painter.pen().color());
      painter.drawPath(cloud);
      return;
    }
    case Symbol::swap:
      painter.drawLine(QPointF(2.5, 5.5), QPointF(13, 5.5));
      painter.drawPolyline(QPolygonF({{10.5, 3}, {13, 5.5}, {10.5, 8}}));
      painter.drawLine(QPointF(13.5, 10.5), QPointF(3, 10.5));
      painter.drawPolyline(QPolygonF({{5.5, 8}, {3, 10.5}, {5.5, 13}}));
      return;
    case Symbol::bolt:
      painter.setBrush(painter.pen().color());
      painter.drawPolygon(
          QPolygonF({{9.5, 1.5}, {3.5, 9}, {7.5, 9}, {6.5, 14.5}, {12.5, 7}, {8.5, 7}}));
      return;
    case Symbol::terminal:
      painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
      painter.drawPolyline(QPolygonF({{4.5, 6}, {6.5, 8}, {4.5, 10}}));
      painter.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
      return;
  }
}

}  // namespace

QIcon symbolIcon(Symbol symbol, const QColor& color, int size) {
  // Without an application object there is no screen to ask, so the ratio falls back to 1.
  const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
  // The pixmap is sized in device pixels: size 16 at ratio 2 gives 32. A fractional result is cut
  // down, so 15 at 1.5 gives 22.
  QPixmap pixmap(static_cast<int>(size * ratio), static_cast<int>(size * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The scale applies to the pen as well: at size 24 the factor is 1.5, and the 1.4-unit line
  // becomes 2.1 logical pixels wide.
  painter.scale(size / 16.0, size / 16.0);
  painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  drawSymbol(painter, symbol);
  // Painting must end before the pixmap is handed to the icon, which shares its data.
  painter.end();
  QIcon icon(pixmap);
  // The caller's colour already says whether the control is off; Qt's own greying on top of
  // it all but erased dim symbols on dark backgrounds.
  icon.addPixmap(pixmap, QIcon::Disabled);
  return icon;
}

}  // namespace brivel::app
