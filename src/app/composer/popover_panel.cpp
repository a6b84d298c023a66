#include "app/composer/popover_panel.hpp"

#include <QPainter>
#include <QScreen>
#include <QWidget>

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
