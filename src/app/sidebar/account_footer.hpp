#pragma once

#include <QWidget>
#include <functional>

class QToolButton;

namespace brivel::app {

/// The bar at the foot of the sidebar: one gear button that opens the settings window on its
/// General tab. It shows no account details, signed in or not.
class AccountFooter : public QWidget {
 public:
  /// `openSettings` opens (or raises) the settings window on General.
  explicit AccountFooter(std::function<void()> openSettings, QWidget* parent = nullptr);

  [[nodiscard]] QToolButton* settingsButton() const noexcept { return settings_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refreshIcon();

  QToolButton* settings_ = nullptr;
};

}  // namespace brivel::app
