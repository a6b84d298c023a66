#pragma once

#include <QMainWindow>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/settings_selection.hpp"
#include "app/core/settings_services.hpp"
#include "app/settings/account_settings_view.hpp"
#include "app/settings/general_settings_view.hpp"
#include "app/settings/sessions_settings_view.hpp"

class QAction;
class QLabel;
class QListWidget;
class QVBoxLayout;

namespace brivel::app {

/// The settings window: the tabs in a sidebar and the selected tab's view beside them, under
/// its title and subtitle. The tab's view is made anew at each switch, so a tab left behind
/// takes its open sheet and state with it. There is one per app; the composition root shows it
/// again instead of making a second. A main window to Qt, so assistive technology is told it is
/// a window of its own, not a pane.
class SettingsWindow : public QMainWindow {
 public:
  struct Context {
    SettingsServices services;
    /// Borrowed; the composition root keeps it for the life of the process.
    SettingsRouting* routing = nullptr;
    std::filesystem::path home;
    AppVersionInfo versionInfo;
    /// Without an account holder the Account tab is empty.
    AccountBinding account;
    /// Without a session store the Sessions tab is empty.
    SessionsSettingsServices sessions{};
    /// Opens a main window, as the main windows' New Window does; without it the window has no
    /// File menu.
    std::function<void()> newWindow{};
  };

  explicit SettingsWindow(Context context, QWidget* parent = nullptr);
  ~SettingsWindow() override;

  static constexpr QSize defaultSize() { return {820, 580}; }
  static constexpr QSize smallestSize() { return {680, 460}; }

  [[nodiscard]] SettingsTab selectedTab() const { return selection_.selection().value(); }
  [[nodiscard]] QWidget* currentPage() const { return page_; }
  [[nodiscard]] QListWidget* sidebar() const { return sidebar_; }
  /// The File menu's New Window; none without a way to open one.
  [[nodiscard]] QAction* newWindowAction() const { return newWindow_; }

 protected:
  void showEvent(QShowEvent* event) override;
  /// A palette change (light to dark) re-colours the window and makes its page anew, since
  /// the page's colours were resolved from the palette it was made under.
  void changeEvent(QEvent* event) override;

 private:
  void applyColours();
  /// Makes the current tab's page anew, or, while a sheet of the page is open, once it closes.
  void remakePage();
  void addShortcuts();
  void showTab(SettingsTab tab);
  [[nodiscard]] QWidget* makePage(SettingsTab tab);

  Context context_;
  SettingsSelection selection_;
  std::uint64_t selectionToken_ = 0;
  QListWidget* sidebar_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QVBoxLayout* pageHolder_ = nullptr;
  QWidget* page_ = nullptr;
  QAction* newWindow_ = nullptr;
};

}  // namespace brivel::app
