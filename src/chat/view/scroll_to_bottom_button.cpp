/*
 * Draws a round floating button and fades it in and out. setShown records the target in shown_ and
 * either jumps there or runs fade_, whose ticks write opacity_ and whose end applies shown_ to the
 * widget's visibility. Painting combines opacity_ with a look worked out afresh from the palette,
 * the hover flag and the pressed state. The shadow is a separate effect with its own colour, so it
 * has to be refreshed apart from the painting.
 */
#include "chat/view/scroll_to_bottom_button.hpp"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace brivel::chat {
namespace {

constexpr int kFadeMs = 200;
constexpr int kBottomGap = 16;
constexpr int kLeastTop = 16;
constexpr double kBorderWidth = 1;
// The shadow falls 3 below the circle and spreads about 9 around it.
constexpr double kShadowOffset = 3;
constexpr double kShadowBlur = 18;
// A 13-point semibold chevron.
constexpr double kChevronHalfWidth = 5.5;
constexpr double kChevronHeight = 5.5;
constexpr double kChevronStroke = 1.8;

// A grey of this white level, opaque.
QColor white(double level) {
  const auto value = static_cast<float>(level);
  return QColor::fromRgbF(value, value, value);
}
QColor withAlpha(Qt::GlobalColor base, double alpha) {
  QColor color(base);
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

}  // namespace

ScrollToBottomButton::ScrollToBottomButton(QWidget* parent)
    : QAbstractButton(parent),
      shadow_(new QGraphicsDropShadowEffect(this)),
      fade_(new QVariantAnimation(this)) {
  setObjectName("scroll-to-bottom");
  setToolTip("Scroll to bottom");
  setAccessibleName("Scroll to bottom");
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  resize(side, side);
  shadow_->setOffset(0, kShadowOffset);
  shadow_->setBlurRadius(kShadowBlur);
  setGraphicsEffect(shadow_);
  updateShadow();
  fade_->setDuration(kFadeMs);
  QEasingCurve easeOut(QEasingCurve::BezierSpline);
  easeOut.addCubicBezierSegment({0, 0}, {0.58, 1}, {1, 1});
  fade_->setEasingCurve(easeOut);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    opacity_ = value.toDouble();
    update();
  });
  // The end of a fade reads the flag again: a show that came during a fade-out wins.
  connect(fade_, &QVariantAnimation::finished, this, [this] { setVisible(shown_); });
  // Matches the initial shown_ of false. An explicit hide also keeps Qt from showing the button
  // along with its parent.
  hide();
}

// In a viewport 400 by 300 the button lies at (182, 248). At a height of 50 the sum would give -2,
// so the top is held at 16 and the button runs past the bottom edge.
QRect ScrollToBottomButton::frameIn(int width, int height) {
  return {std::max(0, (width - side) / 2), std::max(kLeastTop, height - kBottomGap - side), side,
          side};
}

ScrollToBottomButton::Look ScrollToBottomButton::lookFor(Appearance appearance, bool isHovering,
                                                         bool isPressed) {
  if (appearance == Appearance::dark) {
    // The pressed test comes last so that it wins over hovering, which usually holds during a
    // press as well.
    double fill = 0.22;
    if (isHovering) fill = 0.26;
    if (isPressed) fill = 0.3;
    return {white(fill), withAlpha(Qt::white, 0.12), withAlpha(Qt::white, isPressed ? 0.92 : 0.72),
            0.3};
  }
  // In the light appearance the pointer changes nothing.
  return {white(1), withAlpha(Qt::black, 0.08), withAlpha(Qt::black, isPressed ? 0.7 : 0.52), 0.14};
}

ScrollToBottomButton::Look ScrollToBottomButton::currentLook() const {
  return lookFor(ChatColors::appearanceOf(palette()), isHovering_, isDown());
}

void ScrollToBottomButton::setShown(bool shown, bool animated) {
  // A repeated call for the same state leaves a running fade alone, even when it asks for no
  // animation.
  if (shown == shown_) return;
  shown_ = shown;
  fade_->stop();
  // A widget must be visible for its fade-in to be painted. A fade-out stays visible here and is
  // hidden when the animation finishes.
  if (shown) show();
  if (!animated) {
    opacity_ = shown ? 1 : 0;
    setVisible(shown);
    update();
    return;
  }
  fade_->setStartValue(opacity_);
  fade_->setEndValue(shown ? 1.0 : 0.0);
  fade_->start();
}

void ScrollToBottomButton::setHovering(bool hovering) {
  if (hovering == isHovering_) return;
  isHovering_ = hovering;
  update();
}

void ScrollToBottomButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  setHovering(true);
}

void ScrollToBottomButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  setHovering(false);
}

void ScrollToBottomButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // A new appearance restyles the button at once, its shadow included.
  if (event->type() == QEvent::PaletteChange) {
    updateShadow();
    update();
  }
}

bool ScrollToBottomButton::hitButton(const QPoint& point) const {
  // Only the circle takes the click, not the corners of its square.
  const QPointF centre = QRectF(rect()).center();
  // Adding 0.5 measures from the middle of the pixel. With the centre at (18, 18), pixel (0, 18)
  // is about 17.5 away and hits, while the corner (0, 0) is about 24.7 away and misses.
  return std::hypot(point.x() + 0.5 - centre.x(), point.y() + 0.5 - centre.y()) <= side / 2.0;
}

// Hover and press do not change the shadow's opacity in lookFor, so calls from the constructor and
// on a palette change are enough. A look whose shadow followed the pointer would need a call from
// there too.
void ScrollToBottomButton::updateShadow() {
  shadow_->setColor(withAlpha(Qt::black, currentLook().shadowOpacity));
}

void ScrollToBottomButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The shadow effect draws below what is painted here, faded with it.
  painter.setOpacity(opacity_);
  const auto look = currentLook();
  const double inset = kBorderWidth / 2;
  // A pen is centred on the outline, so insetting by half its width keeps the whole border inside
  // the widget: the ellipse is 35 across and the border's outer edge 36.
  const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  painter.setBrush(look.fill);
  painter.setPen(QPen(look.border, kBorderWidth));
  painter.drawEllipse(circle);
  QPen chevron(look.chevron, kChevronStroke);
  chevron.setCapStyle(Qt::RoundCap);
  chevron.setJoinStyle(Qt::RoundJoin);
  painter.setPen(chevron);
  painter.setBrush(Qt::NoBrush);
  const auto c = circle.center();
  QPainterPath path;
  // Centred on the circle, the chevron's points are (12.5, 15.25), (18, 20.75) and (23.5, 15.25).
  path.moveTo(c.x() - kChevronHalfWidth, c.y() - kChevronHeight / 2);
  path.lineTo(c.x(), c.y() + kChevronHeight / 2);
  path.lineTo(c.x() + kChevronHalfWidth, c.y() - kChevronHeight / 2);
  painter.drawPath(path);
}

}  // namespace brivel::chat
