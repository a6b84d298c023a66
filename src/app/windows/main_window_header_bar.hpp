#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "app/core/connection_banner_state.hpp"
#include "app/core/open_window_target.hpp"
#include "app/core/titlebar_accessory_status.hpp"

class QToolButton;

namespace brivel::app {

class ConnectionDiagnosticsPopover;
class Spinner;

/// The 38-pixel bar over a main window's detail area that carries what a title-bar accessory
/// would: at its trailing end the status element (the warning button that toggles the
/// diagnostics popover, or a small spinner while the app starts) and the open-window button.
class MainWindowHeaderBar : public QWidget {
 public:
  explicit MainWindowHeaderBar(QWidget* parent = nullptr);

  /// Rebuilds the accessory from the window's banner state, the app's start-up state and the
  /// window's open-window target. An open popover is refilled with the new state.
  void setState(const std::optional<ConnectionBannerState>& state, bool ready,
                const OpenWindowTarget& target);
  void setOnOpenWindow(std::function<void(const OpenWindowTarget&)> onOpenWindow) {
    onOpenWindow_ = std::move(onOpenWindow);
  }

  [[nodiscard]] TitlebarAccessoryStatus status() const noexcept { return status_; }
  [[nodiscard]] QWidget* accessory() const noexcept { return accessory_; }
  [[nodiscard]] QToolButton* warningButton() const noexcept { return warningButton_; }
  [[nodiscard]] Spinner* spinner() const noexcept { return spinner_; }
  [[nodiscard]] QToolButton* openWindowButton() const noexcept { return openWindowButton_; }
  /// Null until the popover was first opened.
  [[nodiscard]] ConnectionDiagnosticsPopover* popover() const noexcept { return popover_; }
  [[nodiscard]] bool isPopoverPresented() const;

  /// Opens the popover when closed and closes it when open.
  void togglePopover();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyIcons();
  void applyWarningIcon();

  std::optional<ConnectionBannerState> state_;
  OpenWindowTarget target_ = OpenWindowTarget::mainWindow();
  TitlebarAccessoryStatus status_ = TitlebarAccessoryStatus::loading;
  std::function<void(const OpenWindowTarget&)> onOpenWindow_;
  QWidget* accessory_ = nullptr;
  QToolButton* warningButton_ = nullptr;
  Spinner* spinner_ = nullptr;
  QToolButton* openWindowButton_ = nullptr;
  ConnectionDiagnosticsPopover* popover_ = nullptr;
};

}  // namespace brivel::app
