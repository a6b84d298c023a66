#include "app/shell/app_menu_bar.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <utility>

namespace brivel::app {
namespace {

QAction* addItem(QMenu& menu, const QString& text, const QKeySequence& shortcut,
                 QAction::MenuRole role, std::function<void()> onTrigger) {
  auto* action = menu.addAction(text);
  action->setShortcut(shortcut);
  action->setMenuRole(role);
  QObject::connect(action, &QAction::triggered, &menu, [onTrigger = std::move(onTrigger)] {
    if (onTrigger) onTrigger();
  });
  return action;
}

}  // namespace

AppMenuBar::AppMenuBar(const Actions& actions, QWidget* parent) : QMenuBar(parent) {
  file_ = addMenu(QStringLiteral("&File"));
  // Ctrl+N belongs to the sidebar (the window's welcome screen); a new window takes Shift too.
  newWindow_ =
      addItem(*file_, QStringLiteral("New Window"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
              QAction::NoRole, actions.newWindow);
  file_->addSeparator();
  // Named keys, not the platform's standard ones: Linux has no standard key for settings, and
  // desktops without one for quitting would leave Quit bare.
  settings_ = addItem(*file_, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
                      QAction::PreferencesRole, actions.openSettings);
  file_->addSeparator();
  quit_ = addItem(*file_, QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q),
                  QAction::QuitRole, actions.quit);

  view_ = addMenu(QStringLiteral("&View"));
  // Control and Alt with S, where macOS keeps Control-Command-S for the same command.
  sidebar_ = addItem(*view_, QStringLiteral("Hide Sidebar"),
                     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), QAction::NoRole,
                     actions.toggleSidebar);
  QObject::connect(view_, &QMenu::aboutToShow, view_,
                   [this, isVisible = actions.isSidebarVisible] {
                     const bool shown = !isVisible || isVisible();
                     sidebar_->setText(shown ? QStringLiteral("Hide Sidebar")
                                             : QStringLiteral("Show Sidebar"));
                   });
}

}  // namespace brivel::app
