#include "app/platform/focus_ring_overlay.hpp"

#include <QEvent>
#include <QPainter>
#include <QRectF>

#include "app/platform/keyboard_focus.hpp"

namespace brivel::app {

FocusRingOverlay::FocusRingOverlay(QWidget& control, double radius)
    : QWidget(&control), control_(control), radius_(radius) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  control_.installEventFilter(this);
  follow();
}

bool FocusRingOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &control_) return false;
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Resize:
    // A child added later (a row's view) would otherwise cover the ring.
    case QEvent::ChildAdded:
      follow();
      break;
    default:
      break;
  }
  return false;
}

void FocusRingOverlay::follow() {
  const bool isShown = control_.hasFocus();
  setVisible(isShown);
  if (!isShown) return;
  setGeometry(control_.rect());
  raise();
}

void FocusRingOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintFocusRing(painter, QRectF(rect()), radius_, palette());
}

}  // namespace brivel::app
