/*
 * Lets the base style answer first and changes only a few icons and the focus marks on top.
 * Buttons get their ring by two routes: drawPrimitive adds it whenever a button panel is drawn,
 * and drawControl adds it for flat buttons that draw no panel. The conditions of the two have to
 * stay complementary, or a ring is painted twice or not at all.
 */
#include "app/platform/app_style.hpp"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QStyleOption>
#include <QWidget>

#include "app/platform/keyboard_focus.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"

namespace brivel::app {

namespace {

constexpr int kIconSize = 16;
constexpr qreal kFieldCornerRadius = 2;
constexpr qreal kButtonCornerRadius = 3;

// Qt may ask for an icon without naming a widget; the application's palette then gives the colour.
QPalette paletteOf(const QWidget* widget) {
  return widget != nullptr ? widget->palette() : QApplication::palette();
}

}  // namespace

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                             const QWidget* widget) const {
  switch (standardIcon) {
    case SP_LineEditClearButton:
      return symbolIcon(Symbol::close, paletteOf(widget).color(QPalette::PlaceholderText), kIconSize);
    case SP_ToolBarHorizontalExtensionButton:
      return symbolIcon(Symbol::chevronRight, paletteOf(widget).color(QPalette::ButtonText), kIconSize);
    case SP_ToolBarVerticalExtensionButton:
      return symbolIcon(Symbol::chevronDown, paletteOf(widget).color(QPalette::ButtonText), kIconSize);
    default:
      return QProxyStyle::standardIcon(standardIcon, option, widget);
  }
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  // The base style has drawn by now, so returning here leaves its result as it is.
  if (option == nullptr || (option->state & State_HasFocus) == 0) return;
  // Drawn over the style's own outline, which takes the highlight as it is.
  if (element == PE_PanelButtonCommand) {
    paintFocusRing(*painter, QRectF(option->rect), kButtonCornerRadius, option->palette);
    return;
  }
  if (element != PE_FrameLineEdit) return;
  // The painter belongs to the caller, so its pen, brush and hints are put back afterwards.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(Tokens::Chrome::focusRing(option->palette), 1));
  // A pen 1 wide straddles its path, so the path moves in by half: for a field 100 wide it runs
  // from 0.5 to 99.5, and the stroke fills 0 to 1 and 99 to 100 without leaving the rectangle.
  painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), kFieldCornerRadius,
                           kFieldCornerRadius);
  painter->restore();
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  if (element != CE_PushButtonBevel || option == nullptr || (option->state & State_HasFocus) == 0) {
    return;
  }
  // A flat button at rest draws no panel, and so no ring with it: the ring is drawn alone.
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  // A pressed or checked flat button does draw its panel, which brings the ring through
  // drawPrimitive.
  if (button == nullptr || (button->features & QStyleOptionButton::Flat) == 0 ||
      (option->state & (State_Sunken | State_On)) != 0) {
    return;
  }
  paintFocusRing(*painter, QRectF(option->rect), kButtonCornerRadius, option->palette);
}

}  // namespace brivel::app
