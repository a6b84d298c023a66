#pragma once

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QColor;
class QPalette;
class QRectF;
class QToolButton;

namespace brivel::app {

/// Draws the keyboard focus mark: a ring in the palette's focus colour just inside `box`, with
/// the control's own corner radius. Controls that paint themselves call it while they hold
/// the focus, so every stop of the Tab chain shows where it is.
void paintFocusRing(QPainter& painter, const QRectF& box, double radius, const QPalette& palette);
/// The same mark in `color`, for a control filled with the focus colour itself.
void paintFocusRing(QPainter& painter, const QRectF& box, double radius, const QColor& color);

/// Gives a raised tool button, which draws no focus mark of its own, the same ring while it
/// has the focus. Called again when `palette` (the holder's) changes.
void markToolButtonFocus(QToolButton& button, const QPalette& palette);

/// Whether `event` is Return or Enter without modifiers: the key that, besides Space, acts on
/// the focused row or button, as a click would.
[[nodiscard]] bool isActivationKey(const QKeyEvent& event);

/// Clicks `button` when `event` is the activation key, which a button of its own painting
/// would otherwise leave to Space alone; whether it did.
bool clickOnActivationKey(QAbstractButton& button, const QKeyEvent& event);

}  // namespace brivel::app
