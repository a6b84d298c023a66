#include "app/windows/cross_fade.hpp"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QWidget>

namespace brivel::app {
namespace {

// The look on the target's own background colour: an opaque picture fading out over the new
// look mixes the two evenly, where a transparent one would let the new look show at full
// strength from the start.
QPixmap pictureOf(QWidget& target) {
  const qreal ratio = target.devicePixelRatioF();
  QPixmap picture(target.size() * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(target.palette().color(target.backgroundRole()));
  target.render(&picture, {}, {}, QWidget::DrawChildren);
  return picture;
}

}  // namespace

CrossFade::CrossFade(QWidget* target) : QObject(target), target_(target) {}

void CrossFade::run(const std::function<void()>& change) {
  // A picture under way shows a look older than the one about to be replaced.
  finish();
  if (!target_->isVisible()) {
    change();
    return;
  }
  auto* picture = new QLabel(target_);
  picture->setPixmap(pictureOf(*target_));
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  picture->move(0, 0);
  picture->adjustSize();
  change();
  picture->raise();
  picture->show();
  auto* opacity = new QGraphicsOpacityEffect(picture);
  picture->setGraphicsEffect(opacity);
  auto* fade = new QPropertyAnimation(opacity, "opacity", picture);
  fade->setDuration(kDurationMs);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  QEasingCurve easeInOut(QEasingCurve::BezierSpline);
  easeInOut.addCubicBezierSegment({0.42, 0}, {0.58, 1}, {1, 1});
  fade->setEasingCurve(easeInOut);
  connect(fade, &QPropertyAnimation::finished, this, [this, picture] {
    if (picture_ == picture) finish();
  });
  picture_ = picture;
  fade->start();
}

void CrossFade::finish() {
  if (!picture_) return;
  // Later, not now: this may run inside the picture's own animation.
  picture_->hide();
  picture_->deleteLater();
  picture_.clear();
}

QPropertyAnimation* CrossFade::animation() const {
  if (!picture_) return nullptr;
  return picture_->findChild<QPropertyAnimation*>();
}

}  // namespace brivel::app
