#pragma once

#include <QMenuBar>
#include <functional>

class QAction;
class QMenu;

namespace brivel::app {

/// A main window's menu bar. Its File menu holds "New Window", "Settings…" and "Quit"; the
/// actions carry their shortcuts, so each shortcut and its menu item are one path. On macOS Qt
/// moves "Settings…" and "Quit" into the application menu by their roles. Owned by its window;
/// main thread only.
class AppMenuBar final : public QMenuBar {
 public:
  struct Actions {
    std::function<void()> newWindow;
    /// Opens or raises the settings window without asking for a tab.
    std::function<void()> openSettings;
    std::function<void()> quit;
  };

  explicit AppMenuBar(const Actions& actions, QWidget* parent = nullptr);

  [[nodiscard]] QMenu* fileMenu() const noexcept { return file_; }
  [[nodiscard]] QAction* newWindowAction() const noexcept { return newWindow_; }
  [[nodiscard]] QAction* settingsAction() const noexcept { return settings_; }
  [[nodiscard]] QAction* quitAction() const noexcept { return quit_; }

 private:
  QMenu* file_ = nullptr;
  QAction* newWindow_ = nullptr;
  QAction* settings_ = nullptr;
  QAction* quit_ = nullptr;
};

}  // namespace brivel::app
