/*
 * Keeps a transparent child widget matched to a scroll area's focus and viewport by listening to
 * the events of both. Each relevant event ends in follow(), which reads the current state afresh,
 * so the order of events does not matter.
 */
#include "app/platform/focus_ring_overlay.hpp"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QRectF>

#include "app/platform/keyboard_focus.hpp"

namespace brivel::app {

FocusRingOverlay::FocusRingOverlay(QAbstractScrollArea& area, double radius)
    : QWidget(&area), area_(area), radius_(radius) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  area_.installEventFilter(this);
  area_.viewport()->installEventFilter(this);
  // The area may hold the focus already, with no event to come.
  follow();
}

bool FocusRingOverlay::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      if (watched == &area_) follow();
      break;
    // The ring goes round the viewport, beside the scroll bars, which the area stacks above
    // its other children.
    case QEvent::Move:
    case QEvent::Resize:
      if (watched == area_.viewport()) follow();
      break;
    default:
      break;
  }
  // The events are only observed; true would keep them from the area and its viewport.
  return false;
}

void FocusRingOverlay::follow() {
  const bool isShown = area_.hasFocus();
  setVisible(isShown);
  if (!isShown) return;
  // The viewport and this overlay are both children of the area, so the geometry fits unconverted.
  setGeometry(area_.viewport()->geometry());
  // Children added since the last call would otherwise cover the ring.
  raise();
}

void FocusRingOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintFocusRing(painter, QRectF(rect()), radius_, palette());
}

}  // namespace brivel::app
