/*
 * Binds a key sequence to a callback through a QAction that is a child of the widget and also
 * added to it, since the shortcut works only once a widget carries the action.
 */
#include "app/platform/window_shortcut.hpp"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

#include <utility>

namespace brivel::app {

QAction* addWindowShortcut(QWidget& owner, const QKeySequence& keys, std::function<void()> action) {
  auto* shortcut = new QAction(&owner);
  shortcut->setShortcut(keys);
  shortcut->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QAction::triggered, &owner,
                   [action = std::move(action)] { action(); });
  owner.addAction(shortcut);
  return shortcut;
}

}  // namespace brivel::app
