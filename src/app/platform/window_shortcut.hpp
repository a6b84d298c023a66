#pragma once

#include <functional>

class QAction;
class QKeySequence;
class QWidget;

namespace brivel::app {

/// Runs `action` when `keys` are pressed anywhere in `owner`'s window, through an action that
/// `owner` holds (so it goes with the widget); returns that action, to enable or disable it.
QAction* addWindowShortcut(QWidget& owner, const QKeySequence& keys, std::function<void()> action);

}  // namespace brivel::app
