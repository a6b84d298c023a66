#include "app/composer/popover_panel.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "app/platform/surface.hpp"
#include "app/platform/tokens.hpp"

namespace brivel::app {
namespace {

// Watches the application's events for the release that ends the press held while a popup
// closed, and deletes the popup then (after that release has been delivered). A child of the
// popup, so it goes with it.
class PopupReleaseWatch : public QObject {
 public:
  explicit PopupReleaseWatch(QWidget& popup) : QObject(&popup), popup_(popup) {
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      QCoreApplication::instance()->removeEventFilter(this);
      popup_.deleteLater();
    }
    return false;
  }

 private:
  QWidget& popup_;
};

}  // namespace

void popUpAtAnchor(QWidget& popup, const QWidget& anchor) {
  QPoint place = anchor.mapToGlobal(QPoint(0, anchor.height() + 4));
  // A popup hanging past the window's foot reads as part of whatever lies below the window:
  // it opens below only where the window itself, and the screen, have room for it.
  const QWidget* window = anchor.window();
  int bottom = window->mapToGlobal(QPoint(0, window->height())).y();
  if (const auto* screen = anchor.screen(); screen != nullptr) {
    const QRect available = screen->availableGeometry();
    bottom = std::min(bottom, available.y() + available.height());
  }
  if (place.y() + popup.height() > bottom) {
    place = anchor.mapToGlobal(QPoint(0, -popup.height() - 4));
  }
  popup.move(place);
  popup.show();
}

void closeForPressOutside(QWidget& popup, const QWidget* anchor, const QMouseEvent& press) {
  const QPoint global = press.globalPosition().toPoint();
  // Hidden, not closed: a closed window loses its native window at once, and the release of
  // this press, which the popup's pointer grab may already have addressed to that window (a
  // click synthesized whole, a tap), would be dropped with it, so the control the press is
  // handed on to below would never see its click. The popup's owner deletes it once released.
  popup.hide();
  if (anchor != nullptr && anchor->rect().contains(anchor->mapFromGlobal(global))) return;
  // The toolkit's own replay of the press is off (it would also reach the anchor, and it needs
  // a pointer grab that not every platform gives): the press is handed on here, to the window
  // the popup was opened from, as a press of its own that the release then completes. It is
  // delivered at once: the release may already wait in the queue (a click synthesized whole, or
  // a busy main thread), and a press posted behind it would come after it and click nothing.
  QWidget* host = popup.parentWidget() != nullptr ? popup.parentWidget()->window() : nullptr;
  if (host == nullptr || !host->isVisible() || !host->rect().contains(host->mapFromGlobal(global))) {
    return;
  }
  QWindow* window = host->windowHandle();
  if (window == nullptr) return;
  const QPointF local = window->mapFromGlobal(global);
  QMouseEvent handedOn(QEvent::MouseButtonPress, local, local, press.globalPosition(),
                       press.button(), press.buttons(), press.modifiers(), press.pointingDevice());
  QCoreApplication::sendEvent(window, &handedOn);
}

void deleteOnceReleased(QWidget& popup) {
  if (QGuiApplication::mouseButtons() == Qt::NoButton) {
    popup.deleteLater();
    return;
  }
  if (popup.findChild<PopupReleaseWatch*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) return;
  new PopupReleaseWatch(popup);
}

void paintPopoverPanel(QWidget& panel) {
  QPainter painter(&panel);
  const auto surface = appPanelSurface(Tokens::Metrics::compactControlCornerRadius,
                                       Tokens::Chrome::panelBackground(panel.palette()),
                                       Tokens::Chrome::panelBorder(panel.palette()));
  // The border's pixel column stays inside the popup.
  const QRectF bounds = QRectF(panel.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  surface.paintBehind(painter, bounds);
  surface.paintOver(painter, bounds);
}

}  // namespace brivel::app
