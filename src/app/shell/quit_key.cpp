#include "app/shell/quit_key.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <utility>

namespace brivel::app {

QuitKey::QuitKey(std::function<void()> quit) : quit_(std::move(quit)) {
  QCoreApplication::instance()->installEventFilter(this);
}

QuitKey::~QuitKey() {
  if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool QuitKey::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<const QKeyEvent*>(event);
  // The key arrives where no shortcut took it, first at the window and then at each widget it
  // is passed up to: taken at the first, it quits once. A held key does not quit again.
  const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
  if (key->key() != Qt::Key_Q || modifiers != Qt::ControlModifier) return false;
  if (!key->isAutoRepeat() && quit_) quit_();
  return true;
}

}  // namespace brivel::app
