#pragma once

#include <QMenuBar>
#include <functional>

class QAction;
class QMenu;

namespace brivel::app {

/// A main window's menu bar. Its File menu holds "New Window", "Settings…" and "Quit", its
/// View menu the sidebar's show or hide; the actions carry their shortcuts, so each shortcut
/// and its menu item are one path, and no key is claimed twice in a window. On macOS Qt
/// moves "Settings…" and "Quit" into the application menu by their roles. Owned by its window;
/// main thread only.
class AppMenuBar final : public QMenuBar {
 public:
  struct Actions {
    std::function<void()> newWindow;
    /// Opens or raises the settings window without asking for a tab.
    std::function<void()> openSettings;
    std::function<void()> quit;
    /// Shows the window's sidebar when hidden, hides it when shown.
    std::function<void()> toggleSidebar;
    /// Whether the sidebar is shown now: the item says what it will do.
    std::function<bool()> isSidebarVisible;
  };

  explicit AppMenuBar(const Actions& actions, QWidget* parent = nullptr);

  [[nodiscard]] QMenu* fileMenu() const noexcept { return file_; }
  [[nodiscard]] QAction* newWindowAction() const noexcept { return newWindow_; }
  [[nodiscard]] QAction* settingsAction() const noexcept { return settings_; }
  [[nodiscard]] QAction* quitAction() const noexcept { return quit_; }
  [[nodiscard]] QMenu* viewMenu() const noexcept { return view_; }
  [[nodiscard]] QAction* sidebarAction() const noexcept { return sidebar_; }

 private:
  QMenu* file_ = nullptr;
  QAction* newWindow_ = nullptr;
  QAction* settings_ = nullptr;
  QAction* quit_ = nullptr;
  QMenu* view_ = nullptr;
  QAction* sidebar_ = nullptr;
};

}  // namespace brivel::app
