#pragma once

class QWidget;

namespace brivel::app {

/// Shows `popup` below `anchor` where the screen has room, else above it: the composer sits at
/// the foot of the window.
void popUpAtAnchor(QWidget& popup, const QWidget& anchor);

/// The popovers' rounded panel with its border, filling `panel`.
void paintPopoverPanel(QWidget& panel);

}  // namespace brivel::app
