#pragma once

class QMouseEvent;
class QWidget;

namespace brivel::app {

/// Shows `popup` below `anchor` where the window and the screen have room, else above it: the
/// composer sits at the foot of the window.
void popUpAtAnchor(QWidget& popup, const QWidget& anchor);

/// Closes `popup` for a press outside it. A press on `anchor`, the control that opened it, ends
/// there, so a click on that control closes the popup rather than opening it again; a press
/// elsewhere in the window goes on to what lies under it, so one click on a neighbouring control
/// both closes the popup and works that control. The popup is hidden, keeping its native window
/// for the release of that press (see deleteOnceReleased).
void closeForPressOutside(QWidget& popup, const QWidget* anchor, const QMouseEvent& press);

/// Deletes a popup that has closed, once no mouse button is held. A popup closed by a press
/// still holds the pointer grab the release of that press is addressed to: deleted before the
/// release is read (a click whose press and release arrive together may be read in two
/// batches, with the deferred deletions run between them), it would take the release with it,
/// and the control the press was handed on to would never see its click.
void deleteOnceReleased(QWidget& popup);

/// The popovers' rounded panel with its border, filling `panel`.
void paintPopoverPanel(QWidget& panel);

}  // namespace brivel::app
