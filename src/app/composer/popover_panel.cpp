#include "app/composer/popover_panel.hpp"

#include <QPainter>
#include <QScreen>
#include <QWidget>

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
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Tokens::Chrome::panelBorder(panel.palette()), 1));
  painter.setBrush(Tokens::Chrome::panelBackground(panel.palette()));
  painter.drawRoundedRect(QRectF(panel.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace brivel::app
