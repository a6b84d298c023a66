#pragma once

#include <QAbstractButton>

class QEnterEvent;
class QEvent;
class QKeyEvent;
class QPaintEvent;

namespace brivel::app {

/// The footer's "Sign in": its text on a rounded fill under the pointer. A stop of the Tab
/// chain that shows the focus ring; Space or Return presses it, as a click does. Main thread only.
class FooterSignInButton : public QAbstractButton {
 public:
  explicit FooterSignInButton(QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool isHovered_ = false;
};

}  // namespace brivel::app
