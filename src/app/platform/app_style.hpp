#pragma once

#include <QProxyStyle>

namespace brivel::app {

/// The desktop's own style, with the standard icons the first window asks for (the search
/// field's clear button, the menu bar's overflow button) drawn as the app's symbols. The
/// style would look them up in the icon theme, and reading a theme icon loads every image
/// format plugin: tens of milliseconds before the first frame. A focused text field is
/// outlined in the app's focus mark, which stays visible where a desktop's scheme picks a
/// highlight too dark to see on a dark field, and a focused push button, flat ones too, has the
/// app's focus ring, as the controls that paint themselves do.
class AppStyle : public QProxyStyle {
 public:
  AppStyle() = default;

  [[nodiscard]] QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                   const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
};

}  // namespace brivel::app
