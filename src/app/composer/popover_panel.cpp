#include "app/composer/popover_panel.hpp"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "app/platform/surface.hpp"
#include "app/platform/tokens.hpp"

namespace brivel::app {

void popUpAtAnchor(QWidget& popup, const QWidget& anchor) {
  QPoint place = anchor.mapToGlobal(QPoint(0, anchor.height() + 4));
  if (const auto* screen = anchor.screen();
      screen != nullptr && place.y() + popup.height() > screen->availableGeometry().bottom()) {
    place = anchor.mapToGlobal(QPoint(0, -popup.height() - 4));
  }
  popup.move(place);
  popup.show();
}

void closeForPressOutside(QWidget& popup, const QWidget* anchor, const QMouseEvent& press) {
  const QPoint global = press.globalPosition().toPoint();
  popup.close();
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
