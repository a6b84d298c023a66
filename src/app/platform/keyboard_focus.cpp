/*
 * Draws focus marks and turns Return or Enter into a button click. Self-painted controls use the
 * painter overloads, where the palette one only picks the colour; tool buttons get their mark
 * through a style sheet.
 */
#include "app/platform/keyboard_focus.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QToolButton>

#include "app/platform/tokens.hpp"

namespace brivel::app {

namespace {

constexpr double kRingWidth = 2;

}  // namespace

void paintFocusRing(QPainter& painter, const QRectF& box, double radius, const QPalette& palette) {
  paintFocusRing(painter, box, radius, Tokens::Chrome::focusRing(palette));
}

void paintFocusRing(QPainter& painter, const QRectF& box, double radius, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, kRingWidth));
  painter.setBrush(Qt::NoBrush);
  // The pen is centred on its path, so half its width keeps the stroke inside: a box from 0 to 100
  // gets a path from 1 to 99, inked from 0 to 100.
  const double inset = kRingWidth / 2;
  painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
  painter.restore();
}

void markToolButtonFocus(QToolButton& button, const QPalette& palette) {
  button.setStyleSheet(
      QStringLiteral("QToolButton { border: none; border-radius: 6px; background: transparent; }"
                     " QToolButton:focus { border: 2px solid %1; }")
          .arg(Tokens::Chrome::focusRing(palette).name()));
}

bool isActivationKey(const QKeyEvent& event) {
  // Keypad Enter carries the keypad modifier, so that one is masked out; Shift+Enter still fails.
  const auto modifiers = event.modifiers() & ~Qt::KeypadModifier;
  return modifiers == Qt::NoModifier &&
         (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter);
}

bool clickOnActivationKey(QAbstractButton& button, const QKeyEvent& event) {
  if (!isActivationKey(event)) return false;
  button.click();
  return true;
}

}  // namespace brivel::app
