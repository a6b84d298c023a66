#pragma once

class QMouseEvent;
class QWidget;

namespace brivel::app {

/// Shows `popup` below `anchor` where the screen has room, else above it: the composer sits at
/// the foot of the window.
void popUpAtAnchor(QWidget& popup, const QWidget& anchor);

/// Closes `popup` for a press outside it. A press on `anchor`, the control that opened it, ends
/// there, so a click on that control closes the popup rather than opening it again; a press
/// elsewhere in the window goes on to what lies under it, so one click on a neighbouring control
/// both closes the popup and works that control.
void closeForPressOutside(QWidget& popup, const QWidget* anchor, const QMouseEvent& press);

/// The popovers' rounded panel with its border, filling `panel`.
void paintPopoverPanel(QWidget& panel);

}  // namespace brivel::app
