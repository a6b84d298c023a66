#include "app/platform/app_style.hpp"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QWidget>

#include "app/platform/symbol_icon.hpp"

namespace brivel::app {

namespace {

constexpr int kIconSize = 16;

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

}  // namespace brivel::app
