#include "app/signin/google_g_logo_view.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace brivel::app {

namespace {

// Google's own colours of the mark; they are the same on light and dark backgrounds.
const QColor kBlue(0x42, 0x85, 0xF4);
const QColor kGreen(0x34, 0xA8, 0x53);
const QColor kYellow(0xFB, 0xBC, 0x05);
const QColor kRed(0xEA, 0x43, 0x35);

// The ring's thickness as a share of the mark's side.
constexpr double kStrokeShare = 0.2;
constexpr int kSixteenths = 16;

}  // namespace

GoogleGLogoView::GoogleGLogoView(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GoogleGLogoView::paint(QPainter& painter, const QRectF& square) {
  const double side = std::min(square.width(), square.height());
  if (side <= 0) return;
  const double stroke = side * kStrokeShare;
  const QPointF centre = square.center();
  const double radius = (side - stroke) / 2;
  const QRectF ring(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  // Qt's angles run counter-clockwise from three o'clock; the gap of the G faces the upper right.
  const struct {
    QColor color;
    int startDegrees;
    int spanDegrees;
  } arcs[] = {{kRed, 42, 106}, {kYellow, 146, 70}, {kGreen, 214, 104}, {kBlue, 316, 44}};
  for (const auto& arc : arcs) {
    painter.setPen(QPen(arc.color, stroke, Qt::SolidLine, Qt::FlatCap));
    painter.drawArc(ring, arc.startDegrees * kSixteenths, arc.spanDegrees * kSixteenths);
  }
  // The crossbar runs from the centre to the ring's outer edge.
  painter.setPen(Qt::NoPen);
  painter.setBrush(kBlue);
  painter.drawRect(QRectF(centre.x() - side * 0.02, centre.y() - stroke / 2,
                          radius + stroke / 2 + side * 0.02, stroke));
  painter.restore();
}

void GoogleGLogoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, rect());
}

}  // namespace brivel::app
