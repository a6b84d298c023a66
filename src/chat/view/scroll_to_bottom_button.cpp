#include "chat/view/scroll_to_bottom_button.hpp"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <algorithm>

#include "chat/view/chat_colors.hpp"

namespace brivel::chat {
namespace {

constexpr int kFadeMs = 200;
constexpr int kBottomGap = 52;
constexpr int kLeastTop = 16;
constexpr double kShadowOffset = 3;
constexpr double kChevronHalfWidth = 5;
constexpr double kChevronHeight = 3;
constexpr double kChevronStroke = 2;

}  // namespace

ScrollToBottomButton::ScrollToBottomButton(QWidget* parent)
    : QAbstractButton(parent),
      effect_(new QGraphicsOpacityEffect(this)),
      fade_(new QPropertyAnimation(effect_, "opacity", this)) {
  setObjectName("scroll-to-bottom");
  setToolTip("Scroll to bottom");
  setAccessibleName("Scroll to bottom");
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  resize(side, side);
  effect_->setOpacity(0);
  setGraphicsEffect(effect_);
  fade_->setDuration(kFadeMs);
  QEasingCurve easeOut(QEasingCurve::BezierSpline);
  easeOut.addCubicBezierSegment({0, 0}, {0.58, 1}, {1, 1});
  fade_->setEasingCurve(easeOut);
  // The end of a fade reads the flag again: a show that came during a fade-out wins.
  connect(fade_, &QPropertyAnimation::finished, this, [this] { setVisible(shown_); });
  hide();
}

QRect ScrollToBottomButton::frameIn(int width, int height) {
  return {std::max(0, (width - side) / 2), std::max(kLeastTop, height - kBottomGap), side, side};
}

double ScrollToBottomButton::opacity() const { return isVisible() ? effect_->opacity() : 0; }

void ScrollToBottomButton::setShown(bool shown, bool animated) {
  if (shown == shown_) return;
  shown_ = shown;
  fade_->stop();
  if (shown) show();
  if (!animated) {
    effect_->setOpacity(shown ? 1 : 0);
    setVisible(shown);
    return;
  }
  fade_->setStartValue(effect_->opacity());
  fade_->setEndValue(shown ? 1.0 : 0.0);
  fade_->start();
}

void ScrollToBottomButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto appearance = ChatColors::appearanceOf(palette());
  const QRectF circle = QRectF(rect()).adjusted(2, 1, -2, -kShadowOffset);
  // A soft shadow below, standing in for the platform's blurred one.
  painter.setPen(Qt::NoPen);
  for (int ring = 3; ring >= 1; --ring) {
    painter.setBrush(QColor(0, 0, 0, appearance == Appearance::dark ? 30 : 14));
    painter.drawEllipse(circle.translated(0, ring * 0.75)
                            .adjusted(-ring * 0.5, -ring * 0.5, ring * 0.5, ring * 0.5));
  }
  painter.setBrush(ChatColors::resolve(
      isDown() ? ChatColorRole::scrollButtonPressedFill : ChatColorRole::scrollButtonFill,
      appearance));
  painter.setPen(QPen(ChatColors::resolve(ChatColorRole::scrollButtonBorder, appearance), 1));
  painter.drawEllipse(circle);
  QPen chevron(ChatColors::resolve(ChatColorRole::scrollButtonSymbol, appearance), kChevronStroke);
  chevron.setCapStyle(Qt::RoundCap);
  chevron.setJoinStyle(Qt::RoundJoin);
  painter.setPen(chevron);
  const auto c = circle.center();
  QPainterPath path;
  path.moveTo(c.x() - kChevronHalfWidth, c.y() - kChevronHeight / 2);
  path.lineTo(c.x(), c.y() + kChevronHeight / 2 + 1);
  path.lineTo(c.x() + kChevronHalfWidth, c.y() - kChevronHeight / 2);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

}  // namespace brivel::chat
