/*
 * Draws a ring with an arc over it, turned by a timer that runs only between show and hide, so a
 * hidden spinner asks for no repaints.
 */
#include "app/windows/spinner.hpp"

#include <QPainter>
#include <algorithm>

#include "app/platform/tokens.hpp"

namespace brivel::app {

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  timer_.setInterval(50);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    // 30 degrees every 50 ms makes a turn in 12 steps, about 0.6 seconds.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal pen = std::max(1.5, size_ / 9.0);
  // Inset by the pen's width, since a stroke reaches half its width outside the path and would be
  // clipped.
  const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  painter.setPen(QPen(Tokens::Transcript::quaternaryText(palette()), pen));
  painter.drawEllipse(box);
  painter.setPen(QPen(Tokens::Transcript::secondaryText(palette()), pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus makes it turn
  // clockwise.
  painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

}  // namespace brivel::app
